#pragma once

// Keys withheld from every application by the keyboard map itself: while
// claimed, a key's XKB action is a message that asks the server to generate
// no key event for it. Applications then never see the key, its repeats or
// its release, while XInput2 raw events (which the server sends before it
// applies the map) still report it to the tap.
//
// Why not a grab: a keyboard grab, passive or active, always tells the focused
// window that the focus left (FocusOut with mode NotifyGrab) and came back.
// Toolkits take that for a real change: GTK clears the focused field's
// FOCUSED state, Qt deactivates the window 100 ms later, and an application
// that selects its field's text when it regains the focus replaces the
// user's text with the next paste. A key that produces no event changes
// nothing in the application.
//
// The map is the server's, shared by every client: the key is withheld
// whatever the modifiers held and whatever the tap's verdict, so only keys
// pressed without modifiers are claimed here (the Menu key standing in for
// Fn/Globe). Each claimed key's own actions come back when the claim is
// released. A map replaced under the claim (a layout change) is claimed again
// on the next mapping notice. A claim left behind by a process that died is
// recognised by its message and released as no action at all.
//
// A claimed key still down when its claim ends stays withheld until it goes
// up (X11HeldKeyKeeper), so neither its repeats nor its release reach an
// application that never had its press.
//
// Not thread-safe: the owner serialises every call.

#include <memory>
#include <set>
#include <vector>

#include "platform/linux/x11/X11Connection.h"

namespace murmo {

class X11HeldKeyKeeper;

// A key the map withholds, with what to give back.
struct X11WithheldKey {
    unsigned keycode = 0;
    // The key's own actions, raw XKB action records.
    std::vector<std::vector<unsigned char>> originalActions;
};

// Gives these keys their own actions back, on `connection`; false when the
// server refused a change.
bool giveBackWithheldKeys(X11Connection& connection, const std::vector<X11WithheldKey>& keys);

class X11KeymapClaims {
public:
    // `keeper` (may be null) takes the claimed keys that are down when their
    // claim ends.
    explicit X11KeymapClaims(X11Connection& connection, std::shared_ptr<X11HeldKeyKeeper> keeper = nullptr);
    ~X11KeymapClaims();
    X11KeymapClaims(const X11KeymapClaims&) = delete;
    X11KeymapClaims& operator=(const X11KeymapClaims&) = delete;

    // Whether the keyboard map can withhold `keycode` (the server offers XKB
    // and the key has symbols to hang an action on).
    bool canClaim(unsigned keycode);
    // Withholds these keys; the keys claimed before and not named now are
    // given back. False when the server refused the map change.
    bool claim(const std::set<unsigned>& keycodes);
    // Gives every key its own actions back, a key still down once it goes up.
    void release();
    bool empty() const { return claimed_.empty(); }

    // After a mapping notice: claims again what a new map gave back.
    void mappingChanged();

private:
    bool applyClaims(std::vector<X11WithheldKey>& keys);
    // Gives these keys back, but for those down now, which the keeper takes.
    bool giveBackOrKeep(std::vector<X11WithheldKey> keys);

    X11Connection& connection_;
    const std::shared_ptr<X11HeldKeyKeeper> keeper_;
    bool xkbOffered_ = false;
    std::vector<X11WithheldKey> claimed_;
};

}  // namespace murmo
