#include "platform/linux/x11/X11KeyClaims.h"

#include "platform/linux/x11/X11GrabVariants.h"
#include "platform/linux/x11/X11KeyCodes.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace murmo {

namespace {

// The mask of the modifier the keyboard mapping gives `keycode`, or 0.
unsigned modifierMaskOf(const XModifierKeymap* map, unsigned keycode) {
    if (keycode == 0) return 0;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < map->max_keypermod; ++i) {
            if (map->modifiermap[modifier * map->max_keypermod + i] == keycode) return 1u << modifier;
        }
    }
    return 0;
}

// Read from the server each time keys are claimed, so a layout change
// between claims is followed. Option and Command are found by position (left
// Alt, left Super), the lock keys by their keysyms.
X11ModifierMasks modifierMasks(Display* display) {
    X11ModifierMasks masks{.shift = ShiftMask, .control = ControlMask, .capsLock = LockMask};
    XModifierKeymap* map = XGetModifierMapping(display);
    if (!map) return masks;
    const auto positionMask = [&](std::int64_t virtualKeyCode, unsigned fallback) {
        const auto keycode = X11KeyCodes::xKeyCode(virtualKeyCode);
        const unsigned mask = keycode ? modifierMaskOf(map, *keycode) : 0;
        return mask ? mask : fallback;
    };
    masks.option = positionMask(58, Mod1Mask);
    masks.command = positionMask(55, Mod4Mask);
    masks.numLock = modifierMaskOf(map, XKeysymToKeycode(display, XK_Num_Lock));
    masks.scrollLock = modifierMaskOf(map, XKeysymToKeycode(display, XK_Scroll_Lock));
    XFreeModifiermap(map);
    return masks;
}

}  // namespace

X11KeyClaims::X11KeyClaims(X11Connection& connection)
    : connection_(connection),
      display_(connection.display()),
      root_(DefaultRootWindow(connection.display())),
      activeWindowAtom_(XInternAtom(connection.display(), "_NET_ACTIVE_WINDOW", False)) {}

X11KeyClaims::~X11KeyClaims() { release(); }

bool X11KeyClaims::claim(const std::vector<KeyTapSwallowCandidate>& keys) {
    release();
    auto exact = exactGrabs(keys);
    if (exact.empty()) return !connection_.isBroken();
    if (!rootIsFree(exact)) return false;
    // The wider combinations another client holds are its own shortcuts and
    // stay with it (a grab of them fails on their window alone); the rest
    // are ours.
    const auto masks = modifierMasks(display_);
    grabs_ = exact;
    for (const auto& candidate : keys) {
        const auto keycode = X11KeyCodes::xKeyCode(candidate.keyCode);
        if (!keycode) continue;
        for (const unsigned modifiers : X11GrabVariants::forFlags(candidate.flags, masks).wider) {
            grabs_.emplace_back(*keycode, modifiers);
        }
    }
    exact_ = std::move(exact);
    XSelectInput(display_, root_, FocusChangeMask | PropertyChangeMask);
    followFocus();
    return !connection_.isBroken();
}

// A key X cannot produce never needs withholding.
std::vector<X11KeyClaims::Grab> X11KeyClaims::exactGrabs(const std::vector<KeyTapSwallowCandidate>& keys) {
    const auto masks = modifierMasks(display_);
    std::vector<Grab> exact;
    for (const auto& candidate : keys) {
        const auto keycode = X11KeyCodes::xKeyCode(candidate.keyCode);
        if (!keycode) continue;
        for (const unsigned modifiers : X11GrabVariants::forFlags(candidate.flags, masks).exact) {
            exact.emplace_back(*keycode, modifiers);
        }
    }
    return exact;
}

bool X11KeyClaims::rootIsFree(const std::vector<KeyTapSwallowCandidate>& keys) { return rootIsFree(exactGrabs(keys)); }

bool X11KeyClaims::rootIsFree(const std::vector<Grab>& exact) {
    X11ErrorTrap trap(connection_);
    for (const auto& [keycode, modifiers] : exact) {
        XGrabKey(display_, static_cast<int>(keycode), modifiers, root_, False, GrabModeAsync, GrabModeSync);
    }
    // BadAccess: another client holds the shortcut itself.
    const bool free = trap.sync().empty() && !connection_.isBroken();
    for (const auto& [keycode, modifiers] : exact) XUngrabKey(display_, static_cast<int>(keycode), modifiers, root_);
    trap.sync();
    return free;
}

void X11KeyClaims::release() {
    if (grabs_.empty()) return;
    if (!connection_.isBroken()) {
        // A grab already active stays until its key goes up or the owner
        // ends it.
        ungrabAll(grabWindow_);
        unwatch(watchedFocus_);
        XSelectInput(display_, root_, NoEventMask);
        XFlush(display_);
    }
    grabs_.clear();
    exact_.clear();
    grabWindow_ = None;
    watchedFocus_ = None;
}

bool X11KeyClaims::handleEvent(const XEvent& event) {
    const bool focusNotice = event.type == FocusIn || event.type == FocusOut;
    const bool activeWindowChanged =
        event.type == PropertyNotify && event.xproperty.window == root_ && event.xproperty.atom == activeWindowAtom_;
    if (!focusNotice && event.type != PropertyNotify) return false;
    if ((focusNotice || activeWindowChanged) && !grabs_.empty()) followFocus();
    return true;
}

unsigned long X11KeyClaims::focusWindow() {
    Window focus = None;
    int revertTo = 0;
    XGetInputFocus(display_, &focus, &revertTo);
    // None and PointerRoot are no windows: keys then go by the pointer, and
    // only a root grab sees them all.
    return focus == None || focus == PointerRoot ? root_ : focus;
}

void X11KeyClaims::followFocus() {
    if (connection_.isBroken()) return;
    const Window focus = focusWindow();
    if (focus != watchedFocus_) {
        unwatch(watchedFocus_);
        watch(focus);
        watchedFocus_ = focus;
    }
    // A focus that moved while we asked is reported by the window we now
    // watch, so nothing is missed between the question and the watch.
    if (focus != grabWindow_) placeOn(focus);
    XFlush(display_);
}

void X11KeyClaims::placeOn(unsigned long window) {
    const Window previous = grabWindow_;
    // Another client's grab of the same key on that very window wins the
    // window: the root still catches the key, with the focus flicker.
    grabWindow_ = grabAll(window) ? window : root_;
    if (grabWindow_ == root_ && window != root_) grabAll(root_);
    if (previous != None && previous != grabWindow_) ungrabAll(previous);
}

// Errors outside a trap are dropped: a destroyed window took its grabs and
// selections with it (BadWindow), which needs no answer.
bool X11KeyClaims::grabAll(unsigned long window) {
    X11ErrorTrap trap(connection_);
    for (const auto& [keycode, modifiers] : exact_) {
        XGrabKey(display_, static_cast<int>(keycode), modifiers, window, False, GrabModeAsync, GrabModeSync);
    }
    const bool granted = trap.sync().empty() && !connection_.isBroken();
    if (!granted) {
        ungrabAll(window);
        return false;
    }
    for (const auto& [keycode, modifiers] : grabs_) {
        XGrabKey(display_, static_cast<int>(keycode), modifiers, window, False, GrabModeAsync, GrabModeSync);
    }
    trap.sync();
    return true;
}

void X11KeyClaims::ungrabAll(unsigned long window) {
    if (window == None) return;
    for (const auto& [keycode, modifiers] : grabs_) XUngrabKey(display_, static_cast<int>(keycode), modifiers, window);
}

void X11KeyClaims::watch(unsigned long window) {
    if (window != root_) XSelectInput(display_, window, FocusChangeMask);
}

void X11KeyClaims::unwatch(unsigned long window) {
    if (window != None && window != root_) XSelectInput(display_, window, NoEventMask);
}

}  // namespace murmo
