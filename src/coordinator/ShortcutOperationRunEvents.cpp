// The engine's events for this operation, and the audio transport's
// failures. A field of the wrong JSON kind counts as absent.

#include "coordinator/CoreEventReading.h"
#include "coordinator/ShortcutOperationRun.h"
#include "runtime/Unicode.h"

namespace murmo {

void ShortcutOperationRun::onEvent(const CoreEvent& event) {
    if (ended()) return;
    const auto& data = event.data;
    const auto eventMode = mode();
    const bool cancelling = operation_->terminal.intent() == TerminalIntent::cancel;

    if (isType(event, "dictation.raw_final", "raw_final")) {
        auto* agent = operation_->agent();
        if (!agent) return;
        const auto* text = stringMember(data, "text");
        agent->recognizedQuestion = text ? std::optional(unicode::trimWhitespaceAndNewlines(*text)) : std::nullopt;
    } else if (isType(event, "agent.answer", "agent_answer")) {
        if (eventMode != Mode::agent || cancelling) return;
        reconcileServerFinalization(eventTime(event), "agent_answer");
        handleAgentAnswer(data);
    } else if (event.type == "dictation.live_commit") {
        const auto* text = stringMember(data, "text");
        if (cancelling || eventMode != Mode::dictation || !text) return;
        if (auto* dictation = operation_->dictation(); dictation->liveWriter) {
            dictation->liveWriter->append(deliverableText(*text, *dictation));
        }
    } else if (isType(event, "dictation.final", "final")) {
        if (cancelling || eventMode == Mode::agent) return;
        reconcileServerFinalization(eventTime(event), "server_final");
        const auto* text = stringMember(data, "text");
        if (!text) text = stringMember(data, "final_text");
        if (text && !unicode::trimWhitespaceAndNewlines(*text).empty()) handleFinal(*text, eventTime(event));
    } else if (isType(event, "audio.level", "audio_level")) {
        const auto* level = member(data, "normalized_level");
        if (level && level->number()) context_.hud.updateLevel(*level->number());
    } else if (isType(event, "dictation.state_changed", "state")) {
        if (stringFieldIs(data, "phase", "processing")) {
            reconcileServerFinalization(eventTime(event), "server_processing");
        } else if (stringFieldIs(data, "phase", "idle")) {
            becameIdle(event);
        }
    } else if (event.type == "error") {
        if (cancelling) return;
        if (eventMode == Mode::agent) {
            failAgent(optionalStringMember(data, "reason_code"), optionalStringMember(data, "message_key"));
        } else {
            fail(localizedCoreFailure(data, operation_->isAgent(), strings()));
        }
    } else if (event.type == "warning") {
        if (stringFieldIs(data, "message_key", "backend.recording_limit_reached")) {
            reconcileServerFinalization(eventTime(event), "recording_limit");
        }
    }
}

void ShortcutOperationRun::becameIdle(const CoreEvent& event) {
    const auto& data = event.data;
    // Once the final text is taken, its delivery ends the operation: a later
    // idle state without text must neither drop it nor play an error.
    const bool textTaken = finalTextTaken();
    if (stringFieldIs(data, "reason_code", "no_speech") && !textTaken) {
        finishSound(DictationFeedbackTerminalOutcome::cancelled);
        end();
        context_.hud.hide();
        return;
    }
    if (operation_->terminal.intent() == TerminalIntent::cancel) {
        // The engine confirms the cancellation.
        endCancelledOperation();
        return;
    }
    reconcileServerFinalization(eventTime(event), "server_idle");
    if (ended() || operation_->terminal.intent() != TerminalIntent::release) return;

    const auto* error = stringMember(data, "error");
    const bool hasError = error && !error->empty();
    if (operation_->isAgent()) {
        if (const auto* answer = objectMember(data, "agent_answer")) {
            handleAgentAnswer(*answer);
        } else if (hasError) {
            failAgent(optionalStringMember(data, "reason_code"), optionalStringMember(data, "message_key"));
        } else {
            recoverAgentTerminalPayload(0);
        }
        return;
    }
    const auto* finalText = stringMember(data, "final_text");
    const auto trimmed = finalText ? unicode::trimWhitespaceAndNewlines(*finalText) : std::string();
    if (!trimmed.empty()) {
        handleFinal(trimmed, eventTime(event));
    } else if (textTaken) {
        return;
    } else if (hasError) {
        fail(localizedCoreFailure(data, false, strings()));
    } else {
        fail(strings().finalTranscriptionMissing());
    }
}

void ShortcutOperationRun::onAudioTransportFailure(const std::string& reason) {
    if (ended() || operation_->terminal.intent() == TerminalIntent::cancel) return;
    context_.log.fault("Native audio transport failure operation={} reason={}", logHashed(operationID_),
                       logPublic(reason));
    const auto failedMode = mode();
    auto message =
        failedMode == Mode::agent ? strings().agentAudioUnclear() : strings().nativeAudioTransportInterrupted();
    finishSound(DictationFeedbackTerminalOutcome::error);
    showOperationFailure(message, failedMode);
    requestCancelForFailure(std::move(message));
}

}  // namespace murmo
