#pragma once

// What the user is offered to copy once a delivery ended: a failed delivery
// offers the words as a paste that failed; a paste whose field, read before
// and after, did not show the words offers them as unconfirmed; any other
// insertion offers nothing.

#include <optional>

#include "delivery/DeliveryResult.h"
#include "hud/HUDMode.h"

namespace murmo {

std::optional<HUDClipboardFailure> copyOffer(const DeliveryResult& result);

}  // namespace murmo
