#include "delivery/CapturedTargetDelivery.h"

#include <chrono>
#include <utility>

#include "delivery/AXManualAccessibilityRetryPolicy.h"
#include "delivery/AccessibilityFallbackWrite.h"
#include "delivery/CurrentFocusDelivery.h"
#include "delivery/DeliveryTargetRevalidation.h"
#include "delivery/FocusElementReading.h"
#include "delivery/FocusPolicies.h"
#include "delivery/TextInsertionVerification.h"
#include "runtime/TimingStage.h"

namespace murmo {

namespace {

constexpr int kMaximumPasteStarts = 5;

Task<void> toCurrentFocus(const DeliveryContext& context, const std::string& text, const FocusTargetSnapshot& target,
                          std::string triggerReason) {
    return CurrentFocusDelivery::run(context, text, CurrentFocusHost::of(target), std::move(triggerReason));
}

// The captured element, still focused, read in one batch.
ClipboardTargetValidation capturedElementValidation(const FocusElementReading& reading,
                                                    const FocusTargetSnapshot& target) {
    if (reading.isSecure()) return ClipboardTargetValidation::changed;
    if (!reading.isPasteCapable()) return ClipboardTargetValidation::transient;
    switch (FocusSelectionRevalidationPolicy::disposition(target.selectedRange, reading.selectedRange)) {
        case FocusSelectionDisposition::exact: return ClipboardTargetValidation::exact;
        case FocusSelectionDisposition::transient: return ClipboardTargetValidation::transient;
        case FocusSelectionDisposition::changed: break;
    }
    return ClipboardTargetValidation::changed;
}

// A validation's verdict and, when the captured element was read for it, the
// element's text then: the evidence a paste is later checked against.
struct TargetValidation {
    ClipboardTargetValidation verdict = ClipboardTargetValidation::changed;
    std::optional<FocusElementReading> capturedReading{};
    // The captured element was read as the tracked focus.
    bool readAsTrackedFocus = false;
};

// Whether the captured element may take the clipboard now. While the focus
// tracker names the captured element, that element is asked directly; the
// full focused-element search runs only when it is gone or lost the focus.
// `revalidated`: revalidation's reading of the element as the tracked focus,
// with only the save of the user's clipboard since; while the tracker still
// names the element it stands for asking it again.
TargetValidation clipboardTargetValidation(FocusCapture& capture, const FocusTargetSnapshot& target,
                                           std::optional<FocusElementReading> revalidated) {
    if (!capture.hostUnchanged(target.pid, target.processBirth, target.inputEpoch)) {
        return {ClipboardTargetValidation::changed};
    }
    // The element's questions only when revalidation did not just read it.
    const auto readAhead = askTargetAhead(capture, target, !revalidated.has_value());
    switch (capture.focusedWindowValidation(target.pid, target.focusedWindow, std::nullopt)) {
        case FocusWindowValidation::temporarilyUnavailable: return {ClipboardTargetValidation::transient};
        case FocusWindowValidation::changed: return {ClipboardTargetValidation::changed};
        case FocusWindowValidation::match: break;
    }
    auto& accessibility = capture.ports().accessibility;
    const auto timeout = target.elementMessagingTimeout;
    auto readCaptured = [&](const AXElement& element) {
        return FocusElementReading::read(accessibility, element, timeout, FocusElementReading::Text::included);
    };
    if (accessibility.isTrackedFocus(target.element)) {
        auto reading = revalidated ? std::move(*revalidated) : readCaptured(target.element);
        if (!reading.gone) return {capturedElementValidation(reading, target), std::move(reading), true};
    }
    auto attempt = capture.focusedElementAttempt(target.pid, std::nullopt, false);
    if (!attempt.resolution) return {ClipboardTargetValidation::transient};
    const auto& element = attempt.resolution->element;
    if (isCapturedElement(*attempt.resolution, target)) {
        auto reading = readCaptured(element);
        return {capturedElementValidation(reading, target), std::move(reading)};
    }
    const auto reading = FocusElementReading::read(accessibility, element, FocusCapture::kDefaultTimeout);
    if (FocusCandidatePolicy::disposition(reading.role, reading.isPasteCapable()) ==
        FocusCandidateDisposition::retryablePartialTree) {
        return {ClipboardTargetValidation::transient};
    }
    return {ClipboardTargetValidation::changed};
}

bool stillTrackedAsValidated(FocusCapture& capture, const FocusTargetSnapshot& target) {
    return capture.hostUnchanged(target.pid, target.processBirth, target.inputEpoch) &&
           capture.ports().accessibility.isTrackedFocus(target.element);
}

// A validation's verdict; when exact, the evidence the paste is checked
// against is taken, and whether the next check may trust it.
ClipboardTargetValidation acceptValidation(FocusCapture& capture, const FocusTargetSnapshot& target,
                                           const std::string& text, TargetValidation validation,
                                           InsertionEvidence& evidence, bool& trackedExact) {
    if (validation.verdict != ClipboardTargetValidation::exact) return validation.verdict;
    trackedExact = validation.readAsTrackedFocus;
    // The captured element's text came with the validation's reading.
    evidence.valueBefore = validation.capturedReading
                               ? TextInsertionVerification::boundedValue(std::move(validation.capturedReading->value))
                               : boundedValue(capture, target.element, std::nullopt, target.elementMessagingTimeout);
    if (target.selectedRange) {
        evidence.expectedValue =
            TextInsertionVerification::expectedValue(evidence.valueBefore, *target.selectedRange, text);
    }
    return ClipboardTargetValidation::exact;
}

// Starts one clipboard paste into the captured target. `revalidated`: the
// revalidation's reading of the element as the tracked focus, for the first
// start only.
ClipboardPasteStart startTargetPaste(DeliveryServices& services, const DeliveryContext& context,
                                     const std::string& text, const FocusTargetSnapshot& target,
                                     std::optional<FocusElementReading> revalidated) {
    auto evidence = std::make_shared<InsertionEvidence>();
    auto trackedExact = std::make_shared<bool>(false);
    auto validate = [weak = context.services, &target, &text, evidence, trackedExact,
                     revalidated = std::move(revalidated)]() mutable {
        auto locked = weak.lock();
        if (!locked) return ClipboardTargetValidation::changed;
        auto& capture = locked->capture;
        // The check before the paste chord follows the one before the write
        // with only our own write between them: while the same host is in
        // front with no user input and the tracker still names the element
        // found exact, that verdict stands without asking the field again.
        if (std::exchange(*trackedExact, false) && stillTrackedAsValidated(capture, target)) {
            logTimingStage(locked->log, "target_validated", capture.now());
            return ClipboardTargetValidation::exact;
        }
        auto validation = clipboardTargetValidation(capture, target, std::exchange(revalidated, std::nullopt));
        logTimingStage(locked->log, "target_validated", capture.now());
        return acceptValidation(capture, target, text, std::move(validation), *evidence, *trackedExact);
    };
    auto look = [target, text, evidence](FocusCapture& capture) {
        if (capture.ports().workspace.frontmostProcessIdentifier() != target.pid) return InsertionCheck::unobservable;
        if (!capture.ports().accessibility.isTrackedFocus(target.element)) {
            auto attempt = capture.focusedElementAttempt(target.pid, std::nullopt, false);
            if (!attempt.resolution || !isCapturedElement(*attempt.resolution, target)) {
                return InsertionCheck::unobservable;
            }
        }
        const auto timeout = target.elementMessagingTimeout;
        if (capture.secureState(target.element, std::nullopt, timeout).value_or(true)) {
            return InsertionCheck::unobservable;
        }
        auto valueAfter = boundedValue(capture, target.element, std::nullopt, timeout);
        auto current = capture.selectedTextRange(target.element, std::nullopt, timeout);
        return TextInsertionVerification::checkInsertion(evidence->expectedValue, evidence->valueBefore, valueAfter,
                                                         target.selectedRange, current, utf16Count(text), text);
    };
    return services.paster.beginPasteReporting(text, target.pid, validate,
                                               observedOnce(context.services, evidence, std::move(look)),
                                               context.pasteDispatch(evidence), context.pasteCompletion());
}

// The checks between a validated target and its first paste. Returns true
// when the delivery ended here; sets `selectionChanged` when the text should
// go to the current focus instead.
bool endedBeforePaste(const DeliveryContext& context, DeliveryServices& services, const std::string& text,
                      const FocusTargetSnapshot& target, const DeliveryTargetRevalidation& revalidation,
                      bool& selectionChanged) {
    // Revalidation's reading of the tracked element is this check's reading.
    const auto reading = revalidation.trackedReading ? *revalidation.trackedReading
                                                     : FocusElementReading::read(services.capture.ports().accessibility,
                                                                                 revalidation.resolution.element,
                                                                                 target.elementMessagingTimeout);
    if (reading.isSecure()) {
        context.fail(services, DeliveryFailure::secureField);
        return true;
    }
    if (target.selectedRange) {
        const auto& current = reading.selectedRange;
        selectionChanged = current && *current != *target.selectedRange;
    }
    if (!selectionChanged && target.selectedRange && !rangeIsUsable(*target.selectedRange, text)) {
        context.fail(services, DeliveryFailure::selectedRangeInvalid);
        return true;
    }
    return false;
}

Task<void> validatedDelivery(DeliveryContext context, std::string text, FocusTargetSnapshot target,
                             DeliveryTargetRevalidation revalidation) {
    const auto& run = context.run;
    bool selectionChanged = false;
    {
        auto services = context.services.lock();
        if (!services) co_return;
        if (endedBeforePaste(context, *services, text, target, revalidation, selectionChanged)) co_return;
    }
    if (selectionChanged) {
        co_await toCurrentFocus(context, text, target, "strict_ax_selection_changed");
        co_return;
    }

    const auto delays = AXManualAccessibilityRetryPolicy::deliveryRevalidationDelays();
    ClipboardPasteStartResult result = ClipboardPasteStartResult::unavailable;
    std::optional<ClipboardPreparationFailure> failure;
    for (int starts = 0; starts < kMaximumPasteStarts; ++starts) {
        if (starts > 0) {
            if (!ClipboardPreparationRetryPolicy::shouldRetry(result, failure)) break;
            const auto pause = delays[static_cast<std::size_t>(starts) % delays.size()];
            if (!co_await sleepFor(context.loop, pause, run.cancel)) co_return;
        }
        auto services = context.services.lock();
        if (!services || run.cancel.isCancelled()) co_return;
        const auto start = startTargetPaste(*services, context, text, target,
                                            std::exchange(revalidation.trackedReading, std::nullopt));
        result = start.result;
        failure = start.failure;
    }

    switch (result) {
        case ClipboardPasteStartResult::posted: co_return;
        case ClipboardPasteStartResult::transient:
            co_await toCurrentFocus(context, text, target, "strict_clipboard_tree_unavailable");
            co_return;
        case ClipboardPasteStartResult::changed:
            co_await toCurrentFocus(context, text, target, "strict_clipboard_target_changed");
            co_return;
        case ClipboardPasteStartResult::unavailable: break;
    }
    const ClipboardUnprepared unprepared{failure};
    if (auto services = context.services.lock()) {
        services->log.error("Clipboard preparation failed reason={}", logPublic(failureText(unprepared).reasonCode));
    }
    const bool handled = co_await AccessibilityFallbackWrite::run(context, text, target);
    if (handled) co_return;
    if (auto services = context.services.lock()) context.fail(*services, unprepared);
}

}  // namespace

Task<void> CapturedTargetDelivery::run(DeliveryContext context, std::string text, FocusTargetSnapshot target) {
    if (context.services.expired() || context.run.cancel.isCancelled()) co_return;
    if (context.refusedEmptyText(text)) co_return;
    // The user's clipboard is read on the clipboard's thread while the
    // target is checked here; it is only written once the target holds.
    if (auto services = context.services.lock()) {
        logTimingStage(services->log, "delivery_started", services->capture.now());
        services->paster.prepareToSave();
    }
    auto revalidation =
        co_await DeliveryTargetRevalidation::run(context.services, context.loop, target, context.run.cancel);
    if (auto services = context.services.lock())
        logTimingStage(services->log, "revalidation_done", services->capture.now());
    switch (revalidation.kind) {
        case DeliveryTargetRevalidation::Kind::changed:
            co_await toCurrentFocus(context, text, target, "strict_ax_target_changed");
            co_return;
        case DeliveryTargetRevalidation::Kind::treeUnavailable:
            co_await toCurrentFocus(context, text, target, "strict_ax_tree_unavailable");
            co_return;
        case DeliveryTargetRevalidation::Kind::cancelled: co_return;
        case DeliveryTargetRevalidation::Kind::validated: break;
    }
    if (context.run.cancel.isCancelled()) co_return;
    co_await validatedDelivery(std::move(context), std::move(text), std::move(target), std::move(revalidation));
}

}  // namespace murmo
