// The final text: where it goes (the live writer that already typed it, the
// application's own editor, the target taken at release, or the current
// focus of the pinned application), what the user sees and hears at the end,
// and the one report to the engine.

#include "coordinator/DeliverableText.h"
#include "coordinator/DeliveryCopyOffer.h"
#include "coordinator/DeliveryReport.h"
#include "coordinator/DesktopCoordinator.h"
#include "runtime/Unicode.h"

namespace murmo {

namespace {

constexpr HUDSeconds kClipboardOfferDuration{4.0};

}  // namespace

bool DesktopCoordinator::finalTextTaken() const {
    const auto* operation = shortcutOperation();
    if (!operation) return false;
    const auto* dictation = operation->dictation();
    return (dictation && dictation->holdsFinalText()) || deliveredOperations_.contains(operation->operationID);
}

std::string DesktopCoordinator::deliverableText(std::string_view transcript, ShortcutDictation& dictation) {
    auto deliverable = DeliverableText::from(transcript);
    if (deliverable.removedCharacters > 0 && !std::exchange(dictation.removedCharactersLogged, true)) {
        deliveryLog_.notice("Removed U+0000 characters from the transcript count={}",
                            logPublic(deliverable.removedCharacters));
    }
    return std::move(deliverable.text);
}

void DesktopCoordinator::handleFinal(const std::string& transcript, const std::string& operationID,
                                     std::optional<MonotonicTime> sourceTime) {
    auto* operation = currentOperation(operationID);
    auto* dictation = operation ? operation->dictation() : nullptr;
    if (!dictation || deliveredOperations_.contains(operationID)) return;
    const auto text = deliverableText(transcript, *dictation);
    if (unicode::trimWhitespaceAndNewlines(text).empty()) {
        // Nothing but removed characters: no words to deliver.
        if (!finalTextTaken()) fail(strings().finalTranscriptionMissing());
        return;
    }
    const auto targetID = dictation->targetID;
    if (std::holds_alternative<ShortcutDictation::AwaitingFinal>(dictation->transcript)) {
        const auto receivedAt = now();
        dictation->transcript = ShortcutDictation::FinalReceived{receivedAt};
        logNativeTiming("final_receive", receivedAt, operationID, sourceTime);
    }

    if (dictation->liveWriter) {
        if (dictation->liveWriter->touched()) {
            deliverThroughLiveWriter(*dictation->liveWriter, text, operationID, targetID);
            return;
        }
        dictation->liveWriter->stop();
        dictation->liveWriter.reset();
    }

    // The release capture's end delivers the first text that came before
    // it, and so does the retry's end; a second one waits for nothing.
    if (auto* releasing = std::get_if<ShortcutDictation::ReleaseCapturing>(&dictation->target)) {
        if (!releasing->pendingFinalText) releasing->pendingFinalText = text;
        return;
    }
    if (dictation->holdsFinalText()) return;
    if (auto* capturing = std::get_if<ShortcutDictation::Capturing>(&dictation->target)) {
        auto pin = capturing->pin;
        dictation->target = ShortcutDictation::CaptureFailed{CaptureFailure::accessibilityTreeNotReady, std::move(pin)};
    }
    if (startFinalFocusRetry(*dictation, text)) return;

    deliveredOperations_.remember(operationID);
    pendingDeliveryContexts_[operationID] = PendingDeliveryContext{targetID, false};

    if (dictation->internalDictation && deliverInternalDictation) {
        deliverInternally(text, operationID, targetID);
        return;
    }
    if (const auto* captured = dictation->capturedTarget()) {
        // Copied: a delivery that ends at once clears the operation.
        const auto target = *captured;
        std::weak_ptr<DesktopCoordinator> weak = weak_from_this();
        injector_->deliver(
            text, target,
            [weak, operationID](MonotonicTime at) {
                if (auto self = weak.lock()) self->commandDispatched(operationID, at);
            },
            [weak, text, operationID, targetID](DeliveryResult result) {
                if (auto self = weak.lock()) self->completeDelivery(result, text, operationID, targetID);
            });
        return;
    }
    deliverWithoutTarget(dictation->captureFailure(), text, operationID, targetID);
}

void DesktopCoordinator::deliverThroughLiveWriter(LiveDictationWriter& writer, const std::string& text,
                                                  const std::string& operationID, const std::string& targetID) {
    const bool complete = writer.append(text);
    writer.stop();
    deliveredOperations_.remember(operationID);
    pendingDeliveryContexts_[operationID] = PendingDeliveryContext{targetID, false};
    const auto result = complete ? DeliveryResult::inserted(writer.hasElement() ? TextDeliveryMethod::accessibility
                                                                                : TextDeliveryMethod::keyboard,
                                                            writer.hasElement() && !writer.paused(), Duration::zero())
                                 : DeliveryResult::failed(HandoffFailure::liveDictationPaused, Duration::zero());
    completeDelivery(result, text, operationID, targetID);
}

bool DesktopCoordinator::startFinalFocusRetry(ShortcutDictation& dictation, const std::string& text) {
    // One more, short capture when the element was only not ready yet.
    const auto* failed = dictation.captureFailure();
    if (!failed || !permitsFinalFocusRetry(failed->failure) || !failed->host || failed->retried) return false;
    startTargetCapture(*failed->host, FocusCapturePhase::finalization, focusCaptureState_.generation(), text);
    return true;
}

void DesktopCoordinator::deliverInternally(const std::string& text, const std::string& operationID,
                                           const std::string& targetID) {
    if (!ownApplicationIsFrontmost()) {
        if (cancelInternalDictation) cancelInternalDictation(operationID);
        completeDelivery(DeliveryResult::failed(HandoffFailure::internalHostChanged, Duration::zero()), text,
                         operationID, targetID);
        return;
    }
    std::weak_ptr<DesktopCoordinator> weak = weak_from_this();
    deliverInternalDictation(operationID, text, [weak, text, operationID, targetID](bool inserted) {
        auto self = weak.lock();
        if (!self) return;
        const auto result = inserted
                                ? DeliveryResult::inserted(TextDeliveryMethod::internalEditor, true, Duration::zero())
                                : DeliveryResult::failed(HandoffFailure::internalTargetChanged, Duration::zero());
        self->completeDelivery(result, text, operationID, targetID);
    });
}

void DesktopCoordinator::deliverWithoutTarget(const ShortcutDictation::CaptureFailed* failed, const std::string& text,
                                              const std::string& operationID, const std::string& targetID) {
    if (failed && permitsCurrentFocusFallback(failed->failure) && failed->host) {
        // Copied: a delivery that ends at once clears the operation.
        const auto pin = *failed->host;
        const auto failure = failed->failure;
        deliveryLog_.notice("Using current-focus compatibility delivery host_pid={} app={} trigger={}",
                            logPublic(pin.pid), logPublic(pin.bundleIdentifier.value_or("unknown")),
                            logPublic(reasonCode(failure)));
        std::weak_ptr<DesktopCoordinator> weak = weak_from_this();
        injector_->deliver(
            text, pin, "capture_" + std::string(reasonCode(failure)),
            [weak, operationID](MonotonicTime at) {
                if (auto self = weak.lock()) self->commandDispatched(operationID, at);
            },
            [weak, text, operationID, targetID](DeliveryResult result) {
                if (auto self = weak.lock()) self->completeDelivery(result, text, operationID, targetID);
            });
        return;
    }
    const auto reason =
        failed ? DeliveryFailureReason{failed->failure} : DeliveryFailureReason{HandoffFailure::noTargetSnapshot};
    const auto result = DeliveryResult::failed(reason, Duration::zero());
    completeDelivery(result, text, operationID, targetID);
}

void DesktopCoordinator::commandDispatched(const std::string& operationID, MonotonicTime at) {
    auto context = pendingDeliveryContexts_.find(operationID);
    if (context == pendingDeliveryContexts_.end() || context->second.uiCompleted) return;
    logNativeTiming("cmd_v_post", at, operationID, std::nullopt);
    context->second.uiCompleted = true;
    showDeliverySuccess(operationID);
    // The next dictation may start while this paste is still being verified.
    if (isCurrentOperation(operationID)) clearOperation();
}

void DesktopCoordinator::showDeliverySuccess(const std::string& operationID) {
    soundFeedback_->finish(operationID, DictationFeedbackTerminalOutcome::inserted);
    if (!hud_->isShuttingDown()) hud_->showSuccess(HUDSuccessKind::inserted);
    logNativeTiming("ui_completion", now(), operationID, std::nullopt);
}

void DesktopCoordinator::completeDelivery(const DeliveryResult& result, const std::string& text,
                                          const std::string& operationID, const std::string& targetID) {
    auto context = pendingDeliveryContexts_.find(operationID);
    if (context == pendingDeliveryContexts_.end() || context->second.targetID != targetID) return;
    const bool uiCompleted = context->second.uiCompleted;
    pendingDeliveryContexts_.erase(context);
    client_->reportDeliveryResult(operationID, deliveryReport(result, targetID));

    const auto offer = copyOffer(result);
    if (const auto* failure = result.failure()) {
        const auto failureWords = failure->text();
        deliveryLog_.error("Delivery failed outcome={} reason={} elapsed_ms={}",
                           logPublic(failureWords.deliveryOutcome), logPublic(failureWords.reasonCode),
                           logPublic(toMilliseconds(failure->elapsed)));
        soundFeedback_->finish(operationID, DictationFeedbackTerminalOutcome::error);
        // The words are not lost: they stay on offer for copying.
        if (!hud_->isShuttingDown()) hud_->showClipboard(text, *offer, kClipboardOfferDuration, {});
        deliveryLog_.error("Delivery fallback: {}", logPublic(failureWords.errorDescription));
    } else {
        const auto& insertion = *result.insertion();
        deliveryLog_.notice("Delivery accepted method={} verified={} elapsed_ms={}",
                            logPublic(rawValue(insertion.method)), logPublic(insertion.verified),
                            logPublic(toMilliseconds(insertion.elapsed)));
        if (!uiCompleted) showDeliverySuccess(operationID);
    }
    if (isCurrentOperation(operationID)) clearOperation();
    if (offer == HUDClipboardFailure::unverified) offerUnconfirmedText(text);
}

void DesktopCoordinator::offerUnconfirmedText(const std::string& text) {
    // The success shown at the keystroke gives way to the offer, unless a
    // newer dictation already shows its own state.
    if (hud_->isShuttingDown() || !isIdle()) return;
    deliveryLog_.notice("Delivery not seen in the readable target; copy offered");
    hud_->showClipboard(text, HUDClipboardFailure::unverified, kClipboardOfferDuration, {});
}

}  // namespace murmo
