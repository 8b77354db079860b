#pragma once

// The passive key grabs a key tap holds for the keys it may swallow, placed on
// the window that has the keyboard focus and moved whenever the focus moves.
//
// Why the focus window and not the root: when a passive grab activates, the
// server moves the focus, as clients see it, from the focus window to the
// grab's window (FocusOut with mode NotifyGrab) and back when the key goes up.
// Toolkits take that for a real loss of focus: GTK drops the focused widget's
// FOCUSED state for as long as the key is held, Qt does after 100 ms, and an
// application that selects its field's text on regaining focus selects it at
// the release. A grab whose window is the focus window itself activates
// without any focus event, so the application never sees the shortcut at all.
//
// Whether another client holds a shortcut is still asked of the root, where
// global shortcuts live: a root grab of the same key would win over ours.
//
// The focus is followed from FocusIn/FocusOut of the focus window and the
// root and from changes of the window manager's active window; the owner
// hands every event of the connection to handleEvent. Until the move is done
// (a few milliseconds after a focus change), a press goes to the newly
// focused window unswallowed: the tap still reports it.
//
// Not thread-safe: the owner serialises every call.

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/KeyTap.h"
#include "platform/linux/x11/X11Connection.h"

// Xlib's own declaration of its event type.
union _XEvent;

namespace murmo {

class X11KeyClaims {
public:
    explicit X11KeyClaims(X11Connection& connection);
    ~X11KeyClaims();
    X11KeyClaims(const X11KeyClaims&) = delete;
    X11KeyClaims& operator=(const X11KeyClaims&) = delete;

    // Grabs the candidate keys (never the whole keyboard: that is the
    // owner's) in synchronous keyboard mode on the focus window. False when
    // another client holds one of the shortcuts themselves; nothing is
    // claimed then.
    bool claim(const std::vector<KeyTapSwallowCandidate>& keys);
    // Gives every grab back and stops following the focus.
    void release();
    bool empty() const { return grabs_.empty(); }
    // False when another client holds one of these shortcuts themselves on
    // the root, where global shortcuts live.
    bool rootIsFree(const std::vector<KeyTapSwallowCandidate>& keys);

    // Follows the focus when `event` says it may have moved. True when the
    // event was only a focus notice, of no further use to the owner.
    bool handleEvent(const _XEvent& event);

    // The window the grabs sit on (0 while nothing is claimed).
    unsigned long grabWindow() const { return grabWindow_; }

private:
    // The grabs, as keycode and modifier mask.
    using Grab = std::pair<unsigned, unsigned>;

    // The modifier combinations another client would hold the shortcuts
    // with.
    std::vector<Grab> exactGrabs(const std::vector<KeyTapSwallowCandidate>& keys);
    bool rootIsFree(const std::vector<Grab>& exact);
    // The window keys go to now: the focus window, or the root when the
    // focus is None or PointerRoot.
    unsigned long focusWindow();
    void followFocus();
    // Places every grab on `window`; the root when another client holds one
    // of them on that very window.
    void placeOn(unsigned long window);
    bool grabAll(unsigned long window);
    void ungrabAll(unsigned long window);
    void watch(unsigned long window);
    void unwatch(unsigned long window);

    X11Connection& connection_;
    Display* const display_;
    const unsigned long root_;
    const unsigned long activeWindowAtom_;
    std::vector<Grab> exact_;
    std::vector<Grab> grabs_;
    unsigned long grabWindow_ = 0;
    unsigned long watchedFocus_ = 0;
};

}  // namespace murmo
