// The final text: where it goes (the live writer that already typed it, the
// application's own editor, the target taken at release, or the current
// focus of the pinned application), what the user sees and hears at the end,
// and the one report to the engine.
//
// The road of a dictation's words: onEvent("dictation.final") or the
// release's reply -> handleFinal -> the injector's deliver (or the live
// writer, the application's editor, a delivery without a target) ->
// commandDispatched at the paste (the operation ends; success is shown there
// unless the field can show whether the words arrived) -> completeDelivery
// once the field was read again (the engine's report; success, or the words
// offered for copying).

#include "coordinator/DeliverableText.h"
#include "coordinator/DeliveryBook.h"
#include "coordinator/DeliveryCopyOffer.h"
#include "coordinator/DeliveryReport.h"
#include "coordinator/ShortcutOperationRun.h"
#include "runtime/Unicode.h"

namespace murmo {

namespace {

constexpr HUDSeconds kClipboardOfferDuration{4.0};

}  // namespace

bool ShortcutOperationRun::finalTextTaken() const {
    if (ended()) return false;
    const auto* dictation = operation_->dictation();
    return (dictation && dictation->holdsFinalText()) || context_.delivered.contains(operationID_);
}

std::string ShortcutOperationRun::deliverableText(std::string_view transcript, ShortcutDictation& dictation) const {
    auto deliverable = DeliverableText::from(transcript);
    if (deliverable.removedCharacters > 0 && !std::exchange(dictation.removedCharactersLogged, true)) {
        context_.log.notice("Removed U+0000 characters from the transcript count={}",
                            logPublic(deliverable.removedCharacters));
    }
    return std::move(deliverable.text);
}

void ShortcutOperationRun::handleFinal(const std::string& transcript, std::optional<MonotonicTime> sourceTime) {
    auto* dictation = ended() ? nullptr : operation_->dictation();
    if (!dictation || context_.delivered.contains(operationID_)) return;
    const auto text = deliverableText(transcript, *dictation);
    if (unicode::trimWhitespaceAndNewlines(text).empty()) {
        // Nothing but removed characters: no words to deliver.
        if (!finalTextTaken()) fail(strings().finalTranscriptionMissing());
        return;
    }
    const auto targetID = dictation->targetID;
    if (std::holds_alternative<ShortcutDictation::AwaitingFinal>(dictation->transcript)) {
        const auto receivedAt = context_.now();
        dictation->transcript = ShortcutDictation::FinalReceived{receivedAt};
        logNativeTiming("final_receive", receivedAt, sourceTime);
    }

    if (dictation->liveWriter) {
        if (dictation->liveWriter->touched()) {
            deliverThroughLiveWriter(*dictation->liveWriter, text, targetID);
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

    context_.delivered.remember(operationID_);
    context_.deliveries.open(operationID_, targetID, shared_from_this());

    if (dictation->internalDictation && context_.internalDictation.deliver) {
        deliverInternally(text, targetID);
        return;
    }
    if (const auto* captured = dictation->capturedTarget()) {
        // Copied: a delivery that ends at once ends the operation.
        const auto target = *captured;
        context_.injector.deliver(text, target, onDispatched(), onDelivered(text, targetID));
        return;
    }
    deliverWithoutTarget(dictation->captureFailure(), text, targetID);
}

CommandDispatchedCallback ShortcutOperationRun::onDispatched() {
    return [weak = weak_from_this()](PasteDispatch dispatch) {
        if (auto self = weak.lock()) self->commandDispatched(dispatch);
    };
}

std::function<void(DeliveryResult)> ShortcutOperationRun::onDelivered(const std::string& text,
                                                                      const std::string& targetID) {
    return [weak = weak_from_this(), text, targetID](const DeliveryResult& result) {
        if (auto self = weak.lock()) self->completeDelivery(result, text, targetID);
    };
}

void ShortcutOperationRun::deliverThroughLiveWriter(LiveDictationWriter& writer, const std::string& text,
                                                    const std::string& targetID) {
    const bool complete = writer.append(text);
    writer.stop();
    context_.delivered.remember(operationID_);
    context_.deliveries.open(operationID_, targetID, shared_from_this());
    const auto result = complete ? DeliveryResult::inserted(writer.hasElement() ? TextDeliveryMethod::accessibility
                                                                                : TextDeliveryMethod::keyboard,
                                                            writer.hasElement() && !writer.paused(), Duration::zero())
                                 : DeliveryResult::failed(HandoffFailure::liveDictationPaused, Duration::zero());
    completeDelivery(result, text, targetID);
}

bool ShortcutOperationRun::startFinalFocusRetry(ShortcutDictation& dictation, const std::string& text) {
    // One more, short capture when the element was only not ready yet.
    const auto* failed = dictation.captureFailure();
    if (!failed || !permitsFinalFocusRetry(failed->failure) || !failed->host || failed->retried) return false;
    startTargetCapture(*failed->host, FocusCapturePhase::finalization, context_.focusCapture.generation(), text);
    return true;
}

void ShortcutOperationRun::deliverInternally(const std::string& text, const std::string& targetID) {
    if (!context_.ownApplicationIsFrontmost()) {
        if (context_.internalDictation.cancel) context_.internalDictation.cancel(operationID_);
        completeDelivery(DeliveryResult::failed(HandoffFailure::internalHostChanged, Duration::zero()), text, targetID);
        return;
    }
    context_.internalDictation.deliver(operationID_, text, [delivered = onDelivered(text, targetID)](bool inserted) {
        delivered(inserted ? DeliveryResult::inserted(TextDeliveryMethod::internalEditor, true, Duration::zero())
                           : DeliveryResult::failed(HandoffFailure::internalTargetChanged, Duration::zero()));
    });
}

void ShortcutOperationRun::deliverWithoutTarget(const ShortcutDictation::CaptureFailed* failed, const std::string& text,
                                                const std::string& targetID) {
    if (failed && permitsCurrentFocusFallback(failed->failure) && failed->host) {
        // Copied: a delivery that ends at once ends the operation.
        const auto pin = *failed->host;
        const auto failure = failed->failure;
        context_.log.notice("Using current-focus compatibility delivery host_pid={} app={} trigger={}",
                            logPublic(pin.pid), logPublic(pin.bundleIdentifier.value_or("unknown")),
                            logPublic(reasonCode(failure)));
        context_.injector.deliver(text, pin, "capture_" + std::string(reasonCode(failure)), onDispatched(),
                                  onDelivered(text, targetID));
        return;
    }
    const auto reason =
        failed ? DeliveryFailureReason{failed->failure} : DeliveryFailureReason{HandoffFailure::noTargetSnapshot};
    completeDelivery(DeliveryResult::failed(reason, Duration::zero()), text, targetID);
}

void ShortcutOperationRun::commandDispatched(PasteDispatch dispatch) {
    auto* delivery = context_.deliveries.find(operationID_);
    if (!delivery || delivery->feedback != DeliveryBook::Feedback::atResult) return;
    logNativeTiming("cmd_v_post", dispatch.at, std::nullopt);
    if (dispatch.readable) {
        // The field can show whether the words arrived: success waits for the
        // look that sees them, and the HUD stays at work until then.
        delivery->feedback = DeliveryBook::Feedback::afterCheck;
    } else {
        delivery->feedback = DeliveryBook::Feedback::shownAtPaste;
        showDeliverySuccess();
    }
    // The next dictation may start while this paste is still being verified.
    end();
}

void ShortcutOperationRun::showDeliverySuccess() {
    context_.sound.finish(operationID_, DictationFeedbackTerminalOutcome::inserted);
    if (!context_.hud.isShuttingDown()) context_.hud.showSuccess(HUDSuccessKind::inserted);
    logNativeTiming("ui_completion", context_.now(), std::nullopt);
}

void ShortcutOperationRun::completeDelivery(const DeliveryResult& result, const std::string& text,
                                            const std::string& targetID) {
    // Held to the end of this call: the book lets go of the run here.
    const auto delivery = context_.deliveries.close(operationID_, targetID);
    if (!delivery) return;
    context_.client.reportDeliveryResult(operationID_, deliveryReport(result, targetID));

    const auto offer = copyOffer(result);
    if (const auto* failure = result.failure()) {
        const auto failureWords = failure->text();
        context_.log.error("Delivery failed outcome={} reason={} elapsed_ms={}",
                           logPublic(failureWords.deliveryOutcome), logPublic(failureWords.reasonCode),
                           logPublic(toMilliseconds(failure->elapsed)));
        context_.sound.finish(operationID_, DictationFeedbackTerminalOutcome::error);
        // The words are not lost: they stay on offer for copying.
        if (!context_.hud.isShuttingDown()) context_.hud.showClipboard(text, *offer, kClipboardOfferDuration, {});
        context_.log.error("Delivery fallback: {}", logPublic(failureWords.errorDescription));
    } else {
        const auto& insertion = *result.insertion();
        context_.log.notice("Delivery accepted method={} verified={} elapsed_ms={}",
                            logPublic(rawValue(insertion.method)), logPublic(insertion.verified),
                            logPublic(toMilliseconds(insertion.elapsed)));
        if (delivery->feedback == DeliveryBook::Feedback::atResult) showDeliverySuccess();
    }
    end();
    if (const auto* insertion = result.insertion()) showCheckOutcome(delivery->feedback, insertion->check, text);
}

void ShortcutOperationRun::showCheckOutcome(DeliveryBook::Feedback feedback, InsertionCheck check,
                                            const std::string& text) {
    using Feedback = DeliveryBook::Feedback;
    const bool missing = check == InsertionCheck::notInserted;
    switch (feedback) {
        case Feedback::atResult:
        case Feedback::shownAtPaste:
            if (missing) offerUnconfirmedText(text);
            return;
        case Feedback::afterCheck:
            if (context_.hud.isShuttingDown()) return;
            if (!missing) {
                // Seen, or no longer observable (the focus moved, the user
                // copied, a newer paste took over): nothing says the words
                // went missing.
                showDeliverySuccess();
                return;
            }
            context_.sound.finish(operationID_, DictationFeedbackTerminalOutcome::error);
            offerUnconfirmedText(text);
            return;
        case Feedback::withheld: return;
    }
}

void ShortcutOperationRun::offerUnconfirmedText(const std::string& text) {
    // The success shown at the keystroke gives way to the offer, unless a
    // newer dictation already shows its own state.
    if (context_.hud.isShuttingDown() || context_.shortcutOperationRuns()) return;
    context_.log.notice("Delivery not seen in the readable target; copy offered");
    context_.hud.showClipboard(text, HUDClipboardFailure::unverified, kClipboardOfferDuration, {});
}

}  // namespace murmo
