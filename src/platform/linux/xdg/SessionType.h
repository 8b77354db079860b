#pragma once

// Which display server the user's session runs. The program always speaks X11
// (under a Wayland compositor, through XWayland), so the toolkit's display
// says nothing about it: the session's environment does.

#include "runtime/Environment.h"

namespace murmo {

// True when WAYLAND_DISPLAY is set or XDG_SESSION_TYPE says "wayland".
bool isWaylandSession(const EnvironmentMap& environment);

}  // namespace murmo
