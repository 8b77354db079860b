#pragma once

// How the linux tests wait for the desktop: they run this process's GLib main
// context (where GTK, GDBus, the accessibility backend and the GLib loop all
// dispatch) until what they wait for has happened, never for a fixed time.

#include <glib.h>

#include <chrono>
#include <functional>
#include <thread>

namespace murmo::testing {

// How long a test waits for what it needs from the desktop (an application
// joining the bus, an event, the accessibility bus starting on demand): far
// beyond what a quiet machine takes, so that a busy one still gets there.
inline constexpr std::chrono::milliseconds kDesktopPatience = std::chrono::seconds(30);

// Runs the default main context until `done` holds; false when `patience`
// ran out first.
inline bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds patience = kDesktopPatience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace murmo::testing
