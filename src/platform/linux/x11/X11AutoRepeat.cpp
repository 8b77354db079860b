#include "platform/linux/x11/X11AutoRepeat.h"

#include <algorithm>

namespace murmo {

void X11AutoRepeat::pressed(unsigned keycode, bool counted, const Controls& controls, Clock::time_point now) {
    if (!controls.enabled || keycode >= controls.repeatingKeys.size() || !controls.repeatingKeys.test(keycode)) return;
    const auto interval = std::max(controls.interval, std::chrono::milliseconds(1));
    repeating_ = Repeating{.keycode = keycode, .counted = counted, .interval = interval, .next = now + controls.delay};
}

void X11AutoRepeat::released(unsigned keycode) {
    if (repeating_ && repeating_->keycode == keycode) repeating_.reset();
}

unsigned X11AutoRepeat::takeRepeats(Clock::time_point now) {
    if (!repeating_ || now < repeating_->next) return 0;
    const auto due = static_cast<unsigned>((now - repeating_->next) / repeating_->interval) + 1;
    repeating_->next += due * repeating_->interval;
    return repeating_->counted ? due : 0;
}

std::optional<X11AutoRepeat::Clock::time_point> X11AutoRepeat::nextRepeat() const {
    if (!repeating_ || !repeating_->counted) return std::nullopt;
    return repeating_->next;
}

}  // namespace murmo
