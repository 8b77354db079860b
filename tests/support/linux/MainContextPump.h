#pragma once

// How the linux tests wait for the desktop: they run this process's GLib main
// context (where GTK, GDBus, the accessibility backend and the GLib loop all
// dispatch) until what they wait for has happened, never for a fixed time.
// The context blocks until it has something to dispatch; a heartbeat wakes it
// too, for conditions that change elsewhere (another process, a thread of the
// test) without an event on this context.

#include <glib.h>

#include <chrono>
#include <functional>

namespace murmo::testing {

// How long a test waits for what it needs from the desktop (an application
// joining the bus, an event, the accessibility bus starting on demand): far
// beyond what a quiet machine takes, so that a busy one still gets there.
inline constexpr std::chrono::milliseconds kDesktopPatience = std::chrono::seconds(30);

// Blocks in `context` (the default one when null) until `done` holds; false
// when `patience` ran out first.
inline bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds patience = kDesktopPatience,
                      GMainContext* context = nullptr) {
    constexpr guint kHeartbeatMilliseconds = 20;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    GSource* heartbeat = g_timeout_source_new(kHeartbeatMilliseconds);
    g_source_set_callback(
        heartbeat, [](gpointer) -> gboolean { return TRUE; }, nullptr, nullptr);
    g_source_attach(heartbeat, context);
    bool held = done();
    while (!held && std::chrono::steady_clock::now() <= deadline) {
        g_main_context_iteration(context, TRUE);
        held = done();
    }
    g_source_destroy(heartbeat);
    g_source_unref(heartbeat);
    return held;
}

}  // namespace murmo::testing
