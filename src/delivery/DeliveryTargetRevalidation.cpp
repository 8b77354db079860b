#include "delivery/DeliveryTargetRevalidation.h"

#include <chrono>
#include <memory>

#include "delivery/AXManualAccessibilityRetryPolicy.h"
#include "delivery/FocusElementReading.h"
#include "delivery/FocusPolicies.h"
#include "runtime/TimingStage.h"

namespace murmo {

namespace {

using Kind = DeliveryTargetRevalidation::Kind;

// The pass's result for the captured element by its selection now; none
// means "try the next pass".
std::optional<DeliveryTargetRevalidation> selectionRevalidation(const FocusTargetSnapshot& target,
                                                                const FocusedElementResolution& resolution,
                                                                const std::optional<AXTextRange>& current) {
    switch (FocusSelectionRevalidationPolicy::disposition(target.selectedRange, current)) {
        case FocusSelectionDisposition::exact: return DeliveryTargetRevalidation{Kind::validated, resolution};
        case FocusSelectionDisposition::transient: return std::nullopt;
        case FocusSelectionDisposition::changed: break;
    }
    return DeliveryTargetRevalidation{Kind::changed};
}

// The captured element while the focus tracker names it: everything the
// delivery asks of it (selection, role, settability, text) in one batch,
// giving the pass's result. None (the outer optional) when it is not the
// tracked focus or is gone: the full focused-element search must decide then.
std::optional<std::optional<DeliveryTargetRevalidation>> trackedElementRevalidation(FocusCapture& capture,
                                                                                    const FocusTargetSnapshot& target) {
    auto& accessibility = capture.ports().accessibility;
    if (!accessibility.isTrackedFocus(target.element)) return std::nullopt;
    auto reading = FocusElementReading::read(accessibility, target.element, target.elementMessagingTimeout,
                                             FocusElementReading::Text::included);
    if (reading.gone) return std::nullopt;
    const FocusedElementResolution resolution{.element = target.element, .ownerPID = target.elementPID};
    auto result = selectionRevalidation(target, resolution, reading.selectedRange);
    if (result && result->kind == Kind::validated) result->trackedReading = std::move(reading);
    return result;
}

// The window check's questions and the tracked element's, asked at once;
// none when the element is not the tracked focus (the search that follows
// then asks its own questions).
std::unique_ptr<AXReadAhead> askTrackedElementAhead(FocusCapture& capture, const FocusTargetSnapshot& target) {
    if (!capture.ports().accessibility.isTrackedFocus(target.element)) return nullptr;
    return askTargetAhead(capture, target, true);
}

// One pass; none means "try the next pass".
std::optional<DeliveryTargetRevalidation> revalidationPass(FocusCapture& capture, const FocusTargetSnapshot& target,
                                                           const CancelToken& cancel) {
    if (cancel.isCancelled()) return DeliveryTargetRevalidation{Kind::cancelled};
    DeliveryTargetRevalidation changed{Kind::changed};
    if (!capture.hostUnchanged(target.pid, target.processBirth, target.inputEpoch)) return changed;
    logTimingStage(capture.ports().log, "revalidation_host_checked", capture.now());
    // While the tracker names the captured element, the window's questions
    // and the element's go out together: one round trip for both checks.
    const auto readAhead = askTrackedElementAhead(capture, target);
    if (target.focusedWindow) {
        switch (capture.focusedWindowValidation(target.pid, target.focusedWindow, std::nullopt)) {
            case FocusWindowValidation::changed: return changed;
            case FocusWindowValidation::temporarilyUnavailable: return std::nullopt;
            case FocusWindowValidation::match: break;
        }
    }
    logTimingStage(capture.ports().log, "revalidation_window_checked", capture.now());
    if (auto tracked = trackedElementRevalidation(capture, target)) return *tracked;
    auto attempt = capture.focusedElementAttempt(target.pid, std::nullopt, false);
    if (!attempt.resolution) return std::nullopt;
    const auto& resolution = *attempt.resolution;
    if (isCapturedElement(resolution, target)) {
        auto current = capture.selectedTextRange(resolution.element, std::nullopt, target.elementMessagingTimeout);
        return selectionRevalidation(target, resolution, current);
    }
    const auto reading =
        FocusElementReading::read(capture.ports().accessibility, resolution.element, FocusCapture::kDefaultTimeout);
    if (FocusCandidatePolicy::disposition(reading.role, reading.isPasteCapable()) ==
        FocusCandidateDisposition::retryablePartialTree) {
        return std::nullopt;
    }
    return changed;
}

}  // namespace

bool isCapturedElement(const FocusedElementResolution& resolution, const FocusTargetSnapshot& target) {
    return resolution.ownerPID == target.elementPID && resolution.element == target.element;
}

std::unique_ptr<AXReadAhead> askTargetAhead(FocusCapture& capture, const FocusTargetSnapshot& target,
                                            bool withElement) {
    if (!target.focusedWindow) return nullptr;
    auto& accessibility = capture.ports().accessibility;
    AXElementQuestions questions;
    if (withElement && accessibility.isTrackedFocus(target.element)) {
        questions = FocusElementReading::questions(FocusElementReading::Text::included);
    }
    return accessibility.readFocusAhead(target.pid, questions, target.elementMessagingTimeout);
}

Task<DeliveryTargetRevalidation> DeliveryTargetRevalidation::run(std::weak_ptr<DeliveryServices> services,
                                                                 MainLoop& loop, FocusTargetSnapshot target,
                                                                 CancelToken cancel) {
    for (const auto delay : AXManualAccessibilityRetryPolicy::deliveryRevalidationDelays()) {
        if (delay > Duration::zero() && !co_await sleepFor(loop, delay, cancel)) {
            co_return DeliveryTargetRevalidation{Kind::cancelled};
        }
        auto locked = services.lock();
        if (!locked) co_return DeliveryTargetRevalidation{Kind::cancelled};
        if (auto result = revalidationPass(locked->capture, target, cancel)) co_return *result;
    }
    co_return DeliveryTargetRevalidation{Kind::treeUnavailable};
}

}  // namespace murmo
