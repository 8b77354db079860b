#include "platform/linux/xdg/SessionType.h"

namespace murmo {

bool isWaylandSession(const EnvironmentMap& environment) {
    const auto display = lookup(environment, "WAYLAND_DISPLAY");
    if (display && !display->empty()) return true;
    return lookup(environment, "XDG_SESSION_TYPE") == "wayland";
}

}  // namespace murmo
