#pragma once

// Hears the window manager change _NET_ACTIVE_WINDOW on the root window
// (a PropertyNotify) on a connection of its own, which the main loop watches,
// and tells which process owns the newly active window. A change to a window
// of the process already active, or to no window, tells nothing; after no
// window, the next process to come to the front is told even when it is the
// one that was active before. Main thread only; the callback runs on the
// loop while the watcher lives,
// and must not destroy the watcher.
//
// It also keeps a revision of the managed windows: it changes whenever
// _NET_CLIENT_LIST changes or a managed window's owner (_NET_WM_PID,
// WM_CLIENT_MACHINE), type, state or class does, so that what was read of
// them may be kept until then. The managed windows' properties are watched
// from the moment they are listed.
//
// Xlib may read events into its queue while answering a request, where the
// descriptor no longer shows them: each pass drains the queue, and the
// requests a pass makes are answered before it looks at the queue again.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/linux/x11/EwmhWindowProperties.h"
#include "platform/linux/x11/X11Connection.h"
#include "runtime/Error.h"
#include "runtime/MainLoop.h"

namespace murmo {

class EwmhActivationWatcher {
public:
    using Callback = std::function<void(std::int32_t pid)>;

    // `displayName` empty: $DISPLAY. Fails when the server cannot be reached.
    // Listening when it returns; what is active then is not told.
    static Result<std::unique_ptr<EwmhActivationWatcher>> open(MainLoop& loop, Callback onActivation,
                                                               const std::string& displayName = {});
    EwmhActivationWatcher(const EwmhActivationWatcher&) = delete;
    EwmhActivationWatcher& operator=(const EwmhActivationWatcher&) = delete;

    // The managed windows' revision, counting every change the server made
    // before the call (one round trip on this connection; the events are
    // looked at without being taken, and activations among them are told on
    // a later turn of the loop, never inside the call). Absent once the
    // connection broke: nothing read may be kept then.
    std::optional<std::uint64_t> managedWindowsRevision();
    // _NET_ACTIVE_WINDOW read on this connection, with the revision as of
    // that read: the same round trip answers both.
    struct ActiveWindowReading {
        std::optional<X11ID> window;
        std::optional<std::uint64_t> revision;
    };
    ActiveWindowReading readActiveWindow();
    // Whether `window` is a managed window whose properties are watched.
    bool isWatched(X11ID window) const { return watchedWindows_.contains(window); }

private:
    EwmhActivationWatcher(MainLoop& loop, std::unique_ptr<X11Connection> connection, Callback onActivation);

    void drain();
    void activeWindowChanged();
    std::optional<std::int32_t> activeProcess();

public:
    // What events tell: the active window changed, the managed windows may
    // have, and among them the list itself.
    struct EventMeaning {
        bool activeWindow = false;
        bool managedWindows = false;
        bool clientList = false;
    };
    // The atoms whose changes mean something here.
    struct WatchedAtoms {
        X11ID activeWindow = 0;
        X11ID clientList = 0;
        std::set<X11ID> windowFacts;
    };

private:
    // Looks at the queued events without taking them.
    EventMeaning queuedMeaning();
    // Counts the changes among the events already queued; the revision.
    std::optional<std::uint64_t> takeInQueuedChanges();
    void managedWindowsChanged(bool clientListChanged);
    // Watches the properties of every window now listed, then bumps the
    // revision once the server has them watched.
    void watchClientWindows();

    MainLoop& loop_;
    std::unique_ptr<X11Connection> connection_;
    EwmhWindowProperties properties_;
    Callback onActivation_;
    std::optional<std::int32_t> activePID_;
    WatchedAtoms atoms_;
    std::set<X11ID> watchedWindows_;
    std::uint64_t revision_ = 0;
    // How many events at the front of Xlib's queue a revision check already
    // counted: each change moves the revision once, not at every check.
    int examinedQueued_ = 0;
    ReadableWatch watch_;
    // A pass for the events taken into the queue by a revision check, which
    // the descriptor no longer shows.
    Timer queuedPass_;
};

}  // namespace murmo
