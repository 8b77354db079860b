// The engine's events, routed in one place to what runs (a shortcut capture,
// the dashboard's recording, the shortcut operation), and the audio
// transport's failures. A field of the wrong JSON kind counts as absent; an
// event for another operation, or for none, does nothing.

#include "coordinator/CoreEventReading.h"
#include "coordinator/DesktopCoordinator.h"
#include "runtime/Unicode.h"

namespace murmo {

void DesktopCoordinator::coreEvent(const CoreEvent& event) {
    if (shortcutCaptureEvent(event)) return;
    if (const auto* recording = dashboardRecording(); recording && event.operationID == recording->operationID) {
        dashboardRecordingEvent(event);
        return;
    }
    if (auto* operation = shortcutOperation(); operation && event.operationID == operation->operationID) {
        operationEvent(*operation, event);
    }
}

void DesktopCoordinator::operationEvent(ShortcutOperation& operation, const CoreEvent& event) {
    const auto& data = event.data;
    const auto operationID = operation.operationID;
    const auto mode = operation.mode();
    const bool cancelling = operation.terminal.intent() == TerminalIntent::cancel;

    if (isType(event, "dictation.raw_final", "raw_final")) {
        auto* agent = operation.agent();
        if (!agent) return;
        const auto* text = stringMember(data, "text");
        agent->recognizedQuestion = text ? std::optional(unicode::trimWhitespaceAndNewlines(*text)) : std::nullopt;
    } else if (isType(event, "agent.answer", "agent_answer")) {
        if (mode != OperationMode::agent || cancelling) return;
        reconcileServerFinalization(operationID, eventTime(event), "agent_answer");
        handleAgentAnswer(data, operationID, true);
    } else if (event.type == "dictation.live_commit") {
        const auto* text = stringMember(data, "text");
        if (cancelling || mode != OperationMode::dictation || !text) return;
        if (auto* dictation = operation.dictation(); dictation->liveWriter) {
            dictation->liveWriter->append(deliverableText(*text, *dictation));
        }
    } else if (isType(event, "dictation.final", "final")) {
        if (cancelling || mode == OperationMode::agent) return;
        reconcileServerFinalization(operationID, eventTime(event), "server_final");
        const auto* text = stringMember(data, "text");
        if (!text) text = stringMember(data, "final_text");
        if (text && !unicode::trimWhitespaceAndNewlines(*text).empty())
            handleFinal(*text, operationID, eventTime(event));
    } else if (isType(event, "audio.level", "audio_level")) {
        const auto* level = member(data, "normalized_level");
        if (level && level->number()) hud_->updateLevel(*level->number());
    } else if (isType(event, "dictation.state_changed", "state")) {
        if (stringFieldIs(data, "phase", "processing")) {
            reconcileServerFinalization(operationID, eventTime(event), "server_processing");
        } else if (stringFieldIs(data, "phase", "idle")) {
            operationBecameIdle(operation, event);
        }
    } else if (event.type == "error") {
        if (cancelling) return;
        if (mode == OperationMode::agent) {
            failAgent(optionalStringMember(data, "reason_code"), optionalStringMember(data, "message_key"),
                      operationID);
        } else {
            fail(localizedCoreFailure(data));
        }
    } else if (event.type == "warning") {
        if (stringFieldIs(data, "message_key", "backend.recording_limit_reached")) {
            reconcileServerFinalization(operationID, eventTime(event), "recording_limit");
        }
    }
}

void DesktopCoordinator::operationBecameIdle(ShortcutOperation& operation, const CoreEvent& event) {
    const auto& data = event.data;
    const auto operationID = operation.operationID;
    // Once the final text is taken, its delivery ends the operation: a later
    // idle state without text must neither drop it nor play an error.
    const bool textTaken = finalTextTaken();
    if (stringFieldIs(data, "reason_code", "no_speech") && !textTaken) {
        finishOperationSound(DictationFeedbackTerminalOutcome::cancelled);
        clearOperation();
        hud_->hide();
        return;
    }
    if (operation.terminal.intent() == TerminalIntent::cancel) {
        // The engine confirms the cancellation.
        endCancelledOperation();
        return;
    }
    reconcileServerFinalization(operationID, eventTime(event), "server_idle");
    const auto* current = currentOperation(operationID);
    if (!current || current->terminal.intent() != TerminalIntent::release) return;

    const auto* error = stringMember(data, "error");
    const bool hasError = error && !error->empty();
    if (current->isAgent()) {
        if (const auto* answer = objectMember(data, "agent_answer")) {
            handleAgentAnswer(*answer, operationID, true);
        } else if (hasError) {
            failAgent(optionalStringMember(data, "reason_code"), optionalStringMember(data, "message_key"),
                      operationID);
        } else {
            recoverAgentTerminalPayload(operationID, 0);
        }
        return;
    }
    const auto* finalText = stringMember(data, "final_text");
    const auto trimmed = finalText ? unicode::trimWhitespaceAndNewlines(*finalText) : std::string();
    if (!trimmed.empty()) {
        handleFinal(trimmed, operationID, eventTime(event));
    } else if (textTaken) {
        return;
    } else if (hasError) {
        fail(localizedCoreFailure(data));
    } else {
        fail(strings().finalTranscriptionMissing());
    }
}

void DesktopCoordinator::nativeAudioTransportFailed(const std::string& operationID, const std::string& reason) {
    if (dashboardRecordingIs(operationID)) {
        abandonDashboardRecordingAfterTransportFailure();
        return;
    }
    auto* operation = currentOperation(operationID);
    if (!operation || operation->terminal.intent() == TerminalIntent::cancel) return;
    deliveryLog_.fault("Native audio transport failure operation={} reason={}", logHashed(operationID),
                       logPublic(reason));
    const auto mode = operation->mode();
    auto message =
        mode == OperationMode::agent ? strings().agentAudioUnclear() : strings().nativeAudioTransportInterrupted();
    finishOperationSound(DictationFeedbackTerminalOutcome::error);
    showOperationFailure(message, mode);
    requestCancelForFailure(std::move(message));
}

}  // namespace murmo
