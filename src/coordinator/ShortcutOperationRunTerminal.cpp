// Telling the engine how the operation ends: the release or cancel request,
// its retries, the replies, the engine finalising on its own, and the bound
// on the wait after a release.

#include "coordinator/DictationTimingMetrics.h"
#include "coordinator/ShortcutOperationRun.h"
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

void ShortcutOperationRun::interrupt() {
    finishSound(DictationFeedbackTerminalOutcome::cancelled);
    requestTerminal(TerminalIntent::cancel);
}

void ShortcutOperationRun::cancelForPause() {
    finishSound(DictationFeedbackTerminalOutcome::cancelled);
    context_.hud.hide();
    if (ended()) return;
    // The runtime pause follows once the cancelled operation has ended.
    operation_->pauseAfterCancellation = true;
    requestTerminal(TerminalIntent::cancel);
}

void ShortcutOperationRun::forgetPauseRequest() {
    if (!ended()) operation_->pauseAfterCancellation = false;
}

void ShortcutOperationRun::cancelForShutdown() {
    if (ended()) return;
    if (auto* released = operation_->released()) released->watchdog.cancel();
    finishSound(DictationFeedbackTerminalOutcome::cancelled);
    cancelMicrophone();
    if (operation_->isAgent()) {
        context_.client.cancelAgentOperation(operationID_);
    } else {
        context_.client.cancelDictationSynchronously(operationID_);
    }
}

void ShortcutOperationRun::requestTerminal(TerminalIntent intent) {
    if (ended()) return;
    terminalRequested(operation_->terminal.request(intent));
}

void ShortcutOperationRun::requestCancelForFailure(std::string message) {
    if (ended()) return;
    terminalRequested(operation_->terminal.cancelForFailure(std::move(message)));
}

void ShortcutOperationRun::terminalRequested(TerminalRequestMachine::RequestOutcome outcome) {
    switch (outcome) {
        case TerminalRequestMachine::RequestOutcome::unchanged: break;
        case TerminalRequestMachine::RequestOutcome::released: endMicrophone(); break;
        case TerminalRequestMachine::RequestOutcome::cancelled: cancelMicrophone(); break;
    }
    sendTerminalIfReady();
}

void ShortcutOperationRun::sendTerminalIfReady() {
    if (ended()) return;
    const auto* agent = operation_->agent();
    const auto intent = operation_->terminal.takeSend(
        {.agentResolutionPending = agent && agent->resolutionAwaited, .audioEndPending = operation_->stream.ending()});
    if (!intent) return;
    if (*intent == TerminalIntent::cancel) {
        sendCancel();
    } else {
        sendRelease();
    }
}

void ShortcutOperationRun::sendCancel() {
    auto completion = whileRunning(&ShortcutOperationRun::cancelCompleted);
    if (operation_->isAgent()) {
        context_.client.cancelAgentOperation(operationID_, std::move(completion));
    } else {
        context_.client.cancelDictation(operationID_, std::move(completion));
    }
}

void ShortcutOperationRun::sendRelease() {
    // A release goes out only after the operation entered its released phase;
    // the clock stands in should that ever not hold.
    const auto* released = operation_->released();
    const auto releasedAt = released ? released->at : context_.now();
    auto completion = whileRunning(&ShortcutOperationRun::releaseCompleted);
    if (operation_->isAgent()) {
        context_.client.releaseAgentOperation(operationID_, releasedAt, std::move(completion));
    } else {
        context_.client.releaseDictation(operationID_, releasedAt, std::move(completion));
    }
    logTimingStage(context_.log, "release_request_sent", context_.now());
}

void ShortcutOperationRun::cancelCompleted(const Status& result) {
    if (!result && !operationAlreadyGone(result)) {
        retryTerminal(result.error());
        return;
    }
    endCancelledOperation();
}

void ShortcutOperationRun::endCancelledOperation() {
    if (ended()) return;
    const auto* cancelFailure = operation_->terminal.cancelFailure();
    const auto failureMessage = cancelFailure ? std::optional(*cancelFailure) : std::nullopt;
    const auto endedMode = mode();
    const bool pauseAfterCancellation = operation_->pauseAfterCancellation;
    if (failureMessage) {
        finishSound(DictationFeedbackTerminalOutcome::error);
        end();
        context_.log.error("Operation cancellation purpose={} detail={}",
                           logPublic(endedMode == Mode::agent ? "agent" : "dictation"), logPrivate(*failureMessage));
        showOperationFailure(*failureMessage, endedMode);
    } else {
        finishSound(DictationFeedbackTerminalOutcome::cancelled);
        end();
        context_.hud.hide();
    }
    if (pauseAfterCancellation) context_.client.pauseRuntime();
}

void ShortcutOperationRun::releaseCompleted(const Result<DictationCommandResponse>& reply) {
    if (operation_->terminal.intent() == TerminalIntent::cancel || context_.delivered.contains(operationID_)) return;
    if (!reply) {
        // The engine already finalised the operation; its events end it.
        if (!operation_->terminal.serverFinalizationObserved()) retryTerminal(reply.error());
        return;
    }
    const bool agent = operation_->isAgent();
    if (reply->operationID != operationID_) {
        if (agent) {
            failAgent("agent_invalid_release_response", std::nullopt);
        } else {
            fail(strings().coreReleaseAcknowledgementMismatch());
        }
        return;
    }
    // Words already on their way are not dropped for a late "no speech".
    if (reply->reasonCode == "no_speech" && !finalTextTaken()) {
        finishSound(DictationFeedbackTerminalOutcome::cancelled);
        end();
        context_.hud.hide();
        return;
    }
    if (agent) {
        if (reply->agentAnswer) {
            handleAgentAnswer(*reply->agentAnswer);
        } else if (reply->errorMessage && !unicode::trimWhitespaceAndNewlines(*reply->errorMessage).empty()) {
            failAgent(reply->reasonCode.value_or("agent_operation_failed"), reply->messageKey);
        } else {
            recoverAgentTerminalPayload(0);
        }
        return;
    }
    const auto text = unicode::trimWhitespaceAndNewlines(reply->finalText.value_or(""));
    if (!text.empty()) {
        handleFinal(text, std::nullopt);
    } else if (!finalTextTaken()) {
        fail(strings().finalTranscriptionMissing());
    }
}

void ShortcutOperationRun::retryTerminal(const Error& error) {
    const auto failedMode = mode();
    const bool agent = operation_->isAgent();
    const auto action = operation_->terminal.failed();
    if (const auto* retry = std::get_if<TerminalRequestMachine::RetryAfter>(&action)) {
        sendTerminalAfter(retry->delay);
        return;
    }
    if (std::holds_alternative<TerminalRequestMachine::ReleaseAbandoned>(action)) {
        context_.log.error("Operation finish purpose={} detail={}", logPublic(rawValue(failedMode)),
                           logPrivate(error.message));
        operation_->terminal.cancelForFailure(agent ? strings().agentCouldNotComplete()
                                                    : strings().dictationFinishFailed());
        finishSound(DictationFeedbackTerminalOutcome::error);
        sendTerminalIfReady();
        return;
    }
    // A cancel is never given up while the operation lives: the user is told,
    // and a new series begins after a pause.
    const auto& exhausted = std::get<TerminalRequestMachine::CancelSeriesExhausted>(action);
    const auto message = agent ? strings().agentCouldNotComplete() : strings().dictationCancelPending();
    operation_->terminal.cancelForFailure(message);
    finishSound(DictationFeedbackTerminalOutcome::error);
    context_.log.error("Operation cancellation pending purpose={} detail={}", logPublic(rawValue(failedMode)),
                       logPrivate(error.message));
    showOperationFailure(message, failedMode);
    sendTerminalAfter(exhausted.pause);
}

void ShortcutOperationRun::sendTerminalAfter(Duration delay) {
    if (ended()) return;
    operation_->terminalRetry =
        context_.loop.after(delay, whileRunning([](ShortcutOperationRun& self) { self.sendTerminalIfReady(); }));
}

void ShortcutOperationRun::reconcileServerFinalization(std::optional<MonotonicTime> sourceTime,
                                                       std::string_view stage) {
    if (ended() || operation_->terminal.intent() == TerminalIntent::cancel) return;
    const auto finalizedAt = sourceTime.value_or(context_.now());
    const bool releasedNow = !operation_->terminal.intent();
    if (releasedNow) captureDeliveryTargetAtRelease();
    if (ended()) return;
    operation_->terminal.serverFinalized();
    if (releasedNow) logReleaseTiming(stage, finalizedAt, sourceTime);
    endMicrophone();
    context_.hud.showProcessing(hudPurpose());
    armProcessingWatchdog(finalizedAt);
}

void ShortcutOperationRun::armProcessingWatchdog(MonotonicTime releasedAt) {
    if (ended()) return;
    const auto current = context_.now();
    const double recordingSeconds = std::max(0.0, Seconds(current - operation_->recordingStartedAt).count());
    // The deadline is fixed at the first arming, which is the release; a
    // later one only restarts the timer towards it.
    if (!operation_->released()) {
        const Seconds allowance(DictationTimingMetrics::processingWatchdogSecondsFor(recordingSeconds));
        operation_->phase =
            ShortcutOperation::Released{.at = releasedAt,
                                        .watchdogDeadline = current + std::chrono::duration_cast<Duration>(allowance),
                                        .watchdog = {}};
    }
    auto& released = *operation_->released();
    released.watchdog.cancel();
    const Duration remaining = std::max<Duration>(released.watchdogDeadline - current, std::chrono::milliseconds(1));
    context_.log.notice("Processing watchdog armed purpose={} operation={} recording_seconds={} remaining_seconds={}",
                        logPublic(rawValue(mode())), logHashed(operationID_), logPublic(recordingSeconds),
                        logPublic(Seconds(remaining).count()));
    released.watchdog = context_.loop.after(remaining, whileRunning(&ShortcutOperationRun::processingWatchdogFired));
}

void ShortcutOperationRun::processingWatchdogFired() {
    // An operation already being cancelled, or never released, is left alone.
    if (operation_->terminal.intent() != TerminalIntent::release) return;
    auto message = operation_->isAgent() ? strings().agentCouldNotComplete() : strings().dictationTimedOut();
    finishSound(DictationFeedbackTerminalOutcome::error);
    showOperationFailure(message, mode());
    requestCancelForFailure(std::move(message));
}

}  // namespace murmo
