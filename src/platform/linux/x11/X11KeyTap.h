#pragma once

// The key-tap facility on X11. Listening needs XInput2 2.2 (raw key events
// of every device); telling the application's own posted keys apart needs
// XTest. X11 asks the user for neither: both permissions are what the server
// offers, read once when the facility opens. Under a Wayland compositor the
// server is XWayland, which sends raw key events only while an X11
// application has the focus and delivers posted keys only to X11
// applications: the taps work there, but reach X11 applications only.

#include <memory>
#include <string>

#include "platform/KeyTap.h"
#include "platform/linux/x11/X11ClaimedKeys.h"
#include "platform/linux/x11/X11HeldKeyKeeper.h"
#include "platform/linux/x11/X11OwnKeyboardGrab.h"
#include "runtime/Error.h"

namespace murmo {

class X11KeyTap final : public KeyTap {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    // Whose keys the server's clients hear: every application's on an X11
    // session, only X11 applications' under a Wayland compositor.
    enum class Reach { everyApplication, x11ApplicationsOnly };

    // `displayName` empty: $DISPLAY. Fails when the server cannot be reached.
    static Result<std::shared_ptr<X11KeyTap>> open(const std::string& displayName = {},
                                                   Reach reach = Reach::everyApplication);

    X11KeyTap(Passkey, std::string displayName, bool rawEventsOffered, bool xtestOffered, Reach reach,
              std::shared_ptr<X11HeldKeyKeeper> heldKeys);

    bool listenEventAccessGranted() const override { return rawEventsOffered_; }
    bool reachesEveryApplication() const override { return reach_ == Reach::everyApplication; }
    bool accessibilityTrusted() const override { return xtestOffered_; }
    // Each tap has connections of its own; null when they cannot be opened.
    std::shared_ptr<KeyEventTap> createTap(KeyTapCallback callback) override;
    // There is nothing to ask the user for.
    bool requestListenEventAccess() override { return rawEventsOffered_; }

    // Whether one of this facility's taps holds the keyboard now, for the
    // poster of the same display.
    std::shared_ptr<const X11OwnKeyboardGrab> ownKeyboardGrab() const { return ownGrab_; }
    // The keys this facility's taps claim now, for the input counters of the
    // same display.
    std::shared_ptr<const X11ClaimedKeys> claimedKeys() const { return claimedKeys_; }

private:
    const std::string displayName_;
    const bool rawEventsOffered_;
    const bool xtestOffered_;
    const Reach reach_;
    const std::shared_ptr<X11OwnKeyboardGrab> ownGrab_ = std::make_shared<X11OwnKeyboardGrab>();
    const std::shared_ptr<X11ClaimedKeys> claimedKeys_ = std::make_shared<X11ClaimedKeys>();
    // A key withheld while held stays withheld until it goes up, whichever
    // tap claimed it and whenever the claim ends.
    const std::shared_ptr<X11HeldKeyKeeper> heldKeys_;
};

}  // namespace murmo
