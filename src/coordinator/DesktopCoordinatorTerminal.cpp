// Telling the engine how an operation ends: the release or cancel request,
// its retries, the replies, and the engine finalising on its own.

#include "coordinator/DesktopCoordinator.h"
#include "runtime/TimingStage.h"
#include "runtime/Unicode.h"

namespace murmo {

namespace {

// A cancel the engine answers with "not found" or "gone" found nothing left
// to cancel: the operation is over, which is all a cancel asks for.
bool operationAlreadyGone(const Status& result) {
    if (result) return false;
    const auto& error = result.error();
    return error.domain == MurmoCoreClient::kErrorDomain && (error.code == 404 || error.code == 410);
}

}  // namespace

void DesktopCoordinator::requestTerminal(TerminalIntent intent) {
    auto* operation = shortcutOperation();
    if (!operation) return;
    terminalRequested(operation->operationID, operation->terminal.request(intent));
}

void DesktopCoordinator::requestCancelForFailure(std::string message) {
    auto* operation = shortcutOperation();
    if (!operation) return;
    terminalRequested(operation->operationID, operation->terminal.cancelForFailure(std::move(message)));
}

// The operation's id is copied: the microphone's end may clear the operation.
void DesktopCoordinator::terminalRequested(std::string operationID, TerminalRequestMachine::RequestOutcome outcome) {
    switch (outcome) {
        case TerminalRequestMachine::RequestOutcome::unchanged: break;
        case TerminalRequestMachine::RequestOutcome::released: finishNativeAudio(operationID, false); break;
        case TerminalRequestMachine::RequestOutcome::cancelled: finishNativeAudio(operationID, true); break;
    }
    sendTerminalIfReady();
}

void DesktopCoordinator::sendTerminalIfReady() {
    auto* operation = shortcutOperation();
    if (!operation) return;
    const auto* agent = operation->agent();
    const auto intent = operation->terminal.takeSend(
        {.agentResolutionPending = agent && agent->resolutionAwaited, .audioEndPending = operation->stream.ending()});
    if (!intent) return;
    if (*intent == TerminalIntent::cancel) {
        sendCancel(*operation);
    } else {
        sendRelease(*operation);
    }
}

void DesktopCoordinator::sendCancel(const ShortcutOperation& operation) {
    std::weak_ptr<DesktopCoordinator> weak = weak_from_this();
    const auto& operationID = operation.operationID;
    auto completion = [weak, operationID](Status result) {
        if (auto self = weak.lock()) self->cancelCompleted(result, operationID);
    };
    if (operation.isAgent()) {
        client_->cancelAgentOperation(operationID, std::move(completion));
    } else {
        client_->cancelDictation(operationID, std::move(completion));
    }
}

void DesktopCoordinator::sendRelease(const ShortcutOperation& operation) {
    // A release goes out only after the operation entered its released phase;
    // the clock stands in should that ever not hold.
    const auto* released = operation.released();
    const auto releasedAt = released ? released->at : now();
    std::weak_ptr<DesktopCoordinator> weak = weak_from_this();
    const auto& operationID = operation.operationID;
    auto completion = [weak, operationID](Result<DictationCommandResponse> reply) {
        if (auto self = weak.lock()) self->releaseCompleted(reply, operationID);
    };
    if (operation.isAgent()) {
        client_->releaseAgentOperation(operationID, releasedAt, std::move(completion));
    } else {
        client_->releaseDictation(operationID, releasedAt, std::move(completion));
    }
    logTimingStage(deliveryLog_, "release_request_sent", now());
}

void DesktopCoordinator::cancelCompleted(const Status& result, const std::string& operationID) {
    if (!isCurrentOperation(operationID)) return;
    if (!result && !operationAlreadyGone(result)) {
        retryTerminal(result.error(), operationID);
        return;
    }
    endCancelledOperation();
}

void DesktopCoordinator::endCancelledOperation() {
    const auto* operation = shortcutOperation();
    if (!operation) return;
    const auto* cancelFailure = operation->terminal.cancelFailure();
    const auto failureMessage = cancelFailure ? std::optional(*cancelFailure) : std::nullopt;
    const auto mode = operation->mode();
    const bool pauseAfterCancellation = operation->pauseAfterCancellation;
    if (failureMessage) {
        finishOperationSound(DictationFeedbackTerminalOutcome::error);
        clearOperation();
        deliveryLog_.error("Operation cancellation purpose={} detail={}",
                           logPublic(mode == OperationMode::agent ? "agent" : "dictation"),
                           logPrivate(*failureMessage));
        showOperationFailure(*failureMessage, mode);
    } else {
        finishOperationSound(DictationFeedbackTerminalOutcome::cancelled);
        clearOperation();
        hud_->hide();
    }
    if (pauseAfterCancellation) client_->pauseRuntime();
}

void DesktopCoordinator::showOperationFailure(const std::string& message, OperationMode mode) {
    if (hud_->isShuttingDown()) return;
    if (mode == OperationMode::agent) {
        showAgentMessage(message);
    } else {
        hud_->showError();
    }
}

void DesktopCoordinator::showAgentMessage(const std::string& text) {
    const auto trimmed = unicode::trimWhitespaceAndNewlines(text);
    if (trimmed.empty()) {
        hud_->hideAgentAnswer(false);
        return;
    }
    hud_->showAgentAnswer(trimmed, "", "", "", {}, {});
}

void DesktopCoordinator::releaseCompleted(const Result<DictationCommandResponse>& reply,
                                          const std::string& operationID) {
    const auto* operation = currentOperation(operationID);
    if (!operation || operation->terminal.intent() == TerminalIntent::cancel ||
        deliveredOperations_.contains(operationID)) {
        return;
    }
    if (!reply) {
        // The engine already finalised the operation; its events end it.
        if (!operation->terminal.serverFinalizationObserved()) retryTerminal(reply.error(), operationID);
        return;
    }
    const bool agent = operation->isAgent();
    if (reply->operationID != operationID) {
        if (agent) {
            failAgent("agent_invalid_release_response", std::nullopt, operationID);
        } else {
            fail(strings().coreReleaseAcknowledgementMismatch());
        }
        return;
    }
    // Words already on their way are not dropped for a late "no speech".
    if (reply->reasonCode == "no_speech" && !finalTextTaken()) {
        finishOperationSound(DictationFeedbackTerminalOutcome::cancelled);
        clearOperation();
        hud_->hide();
        return;
    }
    if (agent) {
        if (reply->agentAnswer) {
            handleAgentAnswer(*reply->agentAnswer, operationID, true);
        } else if (reply->errorMessage && !unicode::trimWhitespaceAndNewlines(*reply->errorMessage).empty()) {
            failAgent(reply->reasonCode.value_or("agent_operation_failed"), reply->messageKey, operationID);
        } else {
            recoverAgentTerminalPayload(operationID, 0);
        }
        return;
    }
    const auto text = unicode::trimWhitespaceAndNewlines(reply->finalText.value_or(""));
    if (!text.empty()) {
        handleFinal(text, operationID, std::nullopt);
    } else if (!finalTextTaken()) {
        fail(strings().finalTranscriptionMissing());
    }
}

void DesktopCoordinator::retryTerminal(const Error& error, const std::string& operationID) {
    auto* operation = currentOperation(operationID);
    if (!operation) return;
    const auto mode = operation->mode();
    const bool agent = operation->isAgent();
    const auto action = operation->terminal.failed();
    if (const auto* retry = std::get_if<TerminalRequestMachine::RetryAfter>(&action)) {
        sendTerminalAfter(retry->delay, operationID);
        return;
    }
    if (std::holds_alternative<TerminalRequestMachine::ReleaseAbandoned>(action)) {
        deliveryLog_.error("Operation finish purpose={} detail={}", logPublic(rawValue(mode)),
                           logPrivate(error.message));
        operation->terminal.cancelForFailure(agent ? strings().agentCouldNotComplete()
                                                   : strings().dictationFinishFailed());
        finishOperationSound(DictationFeedbackTerminalOutcome::error);
        sendTerminalIfReady();
        return;
    }
    // A cancel is never given up while the operation lives: the user is told,
    // and a new series begins after a pause.
    const auto& exhausted = std::get<TerminalRequestMachine::CancelSeriesExhausted>(action);
    const auto message = agent ? strings().agentCouldNotComplete() : strings().dictationCancelPending();
    operation->terminal.cancelForFailure(message);
    finishOperationSound(DictationFeedbackTerminalOutcome::error);
    deliveryLog_.error("Operation cancellation pending purpose={} detail={}", logPublic(rawValue(mode)),
                       logPrivate(error.message));
    showOperationFailure(message, mode);
    sendTerminalAfter(exhausted.pause, operationID);
}

void DesktopCoordinator::sendTerminalAfter(Duration delay, const std::string& operationID) {
    auto* operation = currentOperation(operationID);
    if (!operation) return;
    std::weak_ptr<DesktopCoordinator> weak = weak_from_this();
    operation->terminalRetry = ports_.loop.after(delay, [weak, operationID] {
        auto self = weak.lock();
        if (self && self->isCurrentOperation(operationID)) self->sendTerminalIfReady();
    });
}

void DesktopCoordinator::reconcileServerFinalization(const std::string& operationID,
                                                     std::optional<MonotonicTime> sourceTime, std::string_view stage) {
    auto* operation = currentOperation(operationID);
    if (!operation || operation->terminal.intent() == TerminalIntent::cancel) return;
    const auto finalizedAt = sourceTime.value_or(now());
    const bool releasedNow = !operation->terminal.intent();
    if (releasedNow) captureDeliveryTargetAtRelease();
    operation = currentOperation(operationID);
    if (!operation) return;
    operation->terminal.serverFinalized();
    if (releasedNow) logReleaseTiming(stage, finalizedAt, operationID, sourceTime);
    finishNativeAudio(operationID, false);
    hud_->showProcessing(hudPurpose());
    armProcessingWatchdog(operationID, finalizedAt);
}

}  // namespace murmo
