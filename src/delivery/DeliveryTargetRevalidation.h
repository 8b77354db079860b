#pragma once

// Proves that a captured target may still take the text: the host, its
// process, the user's input and its focused window are unchanged, and the
// focused element is the captured one with the captured selection. Passes
// that meet a tree still being built are retried on the delivery
// revalidation delays; running out of them is "tree unavailable", which is
// not proof that the target moved.

#include <memory>

#include "delivery/DeliveryContext.h"
#include "delivery/FocusElementReading.h"
#include "delivery/FocusTargetSnapshot.h"
#include "runtime/CancelToken.h"
#include "runtime/MainLoop.h"
#include "runtime/Task.h"

namespace murmo {

struct DeliveryTargetRevalidation {
    enum class Kind { changed, treeUnavailable, cancelled, validated };

    Kind kind = Kind::cancelled;
    // The captured element as found now; set when validated.
    FocusedElementResolution resolution{};
    // When validated by asking the captured element as the tracked focus:
    // what that one batch read of it, its text included.
    std::optional<FocusElementReading> trackedReading{};

    // Cancellation, or the services going away, ends it as cancelled.
    static Task<DeliveryTargetRevalidation> run(std::weak_ptr<DeliveryServices> services, MainLoop& loop,
                                                FocusTargetSnapshot target, CancelToken cancel);
};

// Whether a focused element found now is the captured one.
bool isCapturedElement(const FocusedElementResolution& resolution, const FocusTargetSnapshot& target);

// The target window check's questions asked at once, with the captured
// element's when `withElement` and the focus tracker names it: the check and
// the element's read then cost one round trip together. None when the
// target has no window to check.
std::unique_ptr<AXReadAhead> askTargetAhead(FocusCapture& capture, const FocusTargetSnapshot& target, bool withElement);

}  // namespace murmo
