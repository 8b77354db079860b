#include "coordinator/DeliveryCopyOffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace murmo {
namespace {

using namespace std::chrono_literals;

TEST(DeliveryCopyOffer, FollowsFromTheResult) {
    struct Case {
        std::string name;
        DeliveryResult result;
        std::optional<HUDClipboardFailure> offer;
    };
    const std::vector<Case> cases{
        {"capture failure", DeliveryResult::failed(CaptureFailure::noFocusedElement, 1ms), HUDClipboardFailure::paste},
        {"unconfirmed write", DeliveryResult::failed(DeliveryFailure::accessibilityWriteUnconfirmed, 1ms),
         HUDClipboardFailure::paste},
        {"clipboard unprepared", DeliveryResult::failed(ClipboardUnprepared{}, 1ms), HUDClipboardFailure::paste},
        {"paused live dictation", DeliveryResult::failed(HandoffFailure::liveDictationPaused, 0ms),
         HUDClipboardFailure::paste},
        {"paste seen", DeliveryResult::pasted(InsertionCheck::inserted, 40ms), std::nullopt},
        {"paste not observable", DeliveryResult::pasted(InsertionCheck::unobservable, 40ms), std::nullopt},
        {"paste not seen in a readable field", DeliveryResult::pasted(InsertionCheck::notInserted, 40ms),
         HUDClipboardFailure::unverified},
        {"unverified keyboard", DeliveryResult::inserted(TextDeliveryMethod::keyboard, false, 5ms), std::nullopt},
        {"internal editor", DeliveryResult::inserted(TextDeliveryMethod::internalEditor, true, 0ms), std::nullopt},
    };
    for (const auto& [name, result, offer] : cases) {
        EXPECT_EQ(copyOffer(result), offer) << name;
    }
}

}  // namespace
}  // namespace murmo
