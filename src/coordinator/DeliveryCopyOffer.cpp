#include "coordinator/DeliveryCopyOffer.h"

namespace murmo {

std::optional<HUDClipboardFailure> copyOffer(const DeliveryResult& result) {
    if (result.failure()) return HUDClipboardFailure::paste;
    if (result.insertion()->check == InsertionCheck::notInserted) return HUDClipboardFailure::unverified;
    return std::nullopt;
}

}  // namespace murmo
