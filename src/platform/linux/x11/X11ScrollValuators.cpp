#include "platform/linux/x11/X11ScrollValuators.h"

#include <algorithm>

namespace murmo {

void X11ScrollValuators::setVerticalAxes(int device, std::vector<Axis> axes) {
    auto& tracked = devices_[device];
    tracked.clear();
    for (const auto& axis : axes) {
        // An axis without a size of notch cannot say how far it scrolled.
        if (axis.increment != 0) tracked.push_back({axis, std::nullopt});
    }
}

void X11ScrollValuators::forgetPositions() {
    for (auto& [device, axes] : devices_) {
        for (auto& tracked : axes) tracked.position.reset();
    }
}

double X11ScrollValuators::verticalSteps(int device, std::span<const Reading> readings) {
    const auto found = devices_.find(device);
    if (found == devices_.end()) return 0;
    double steps = 0;
    for (const auto& reading : readings) {
        const auto axis = std::ranges::find_if(
            found->second, [&](const TrackedAxis& tracked) { return tracked.axis.valuator == reading.valuator; });
        if (axis == found->second.end()) continue;
        if (axis->position) steps += (reading.value - *axis->position) / axis->axis.increment;
        axis->position = reading.value;
    }
    return steps;
}

}  // namespace murmo
