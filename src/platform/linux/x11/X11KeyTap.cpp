#include "platform/linux/x11/X11KeyTap.h"

#include "platform/linux/x11/X11Connection.h"
#include "platform/linux/x11/X11InputDevices.h"
#include "platform/linux/x11/X11KeyEventTap.h"

#include <X11/Xlib.h>

namespace murmo {

Result<std::shared_ptr<X11KeyTap>> X11KeyTap::open(const std::string& displayName, Reach reach) {
    auto connection = X11Connection::open(displayName);
    if (!connection) return std::unexpected(connection.error());
    Display* display = (*connection)->display();

    const bool rawEvents = x11_input::xinput2Opcode(display, 2).has_value();
    const bool xtest = x11_input::offersXTest(display);
    // Without it (no raw events), nothing is claimed anyway.
    auto heldKeys = X11HeldKeyKeeper::open(displayName);
    return std::make_shared<X11KeyTap>(Passkey{}, displayName, rawEvents, xtest, reach,
                                       heldKeys ? std::move(*heldKeys) : nullptr);
}

X11KeyTap::X11KeyTap(Passkey, std::string displayName, bool rawEventsOffered, bool xtestOffered, Reach reach,
                     std::shared_ptr<X11HeldKeyKeeper> heldKeys)
    : displayName_(std::move(displayName)),
      rawEventsOffered_(rawEventsOffered),
      xtestOffered_(xtestOffered),
      reach_(reach),
      heldKeys_(std::move(heldKeys)) {}

std::shared_ptr<KeyEventTap> X11KeyTap::createTap(KeyTapCallback callback) {
    if (!rawEventsOffered_) return nullptr;
    return X11KeyEventTap::open(
        displayName_, X11KeyEventTap::Shared{.ownGrab = ownGrab_, .claimedKeys = claimedKeys_, .heldKeys = heldKeys_},
        std::move(callback));
}

}  // namespace murmo
