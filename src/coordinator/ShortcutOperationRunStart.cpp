// From the key press to the engine recording: where the text is to land,
// the HUD, the microphone and the start request, and the resolution of a
// press whose purpose the focus decides.

#include "coordinator/ShortcutOperationRun.h"
#include "runtime/TimingStage.h"

namespace murmo {

void ShortcutOperationRun::start() {
    FocusHostMetadata pressTimeHost;
    std::optional<FocusReservation> reservation;
    if (auto* dictation = operation_->dictation()) reservePressTarget(*dictation, pressTimeHost, reservation);
    if (ended()) return;
    beginAuthorizedCapture(reservation, pressTimeHost);
}

void ShortcutOperationRun::reservePressTarget(ShortcutDictation& dictation, FocusHostMetadata& pressTimeHost,
                                              std::optional<FocusReservation>& reservation) {
    dictation.internalDictation = context_.ownApplicationIsFrontmost();
    if (dictation.internalDictation) {
        if (context_.internalDictation.reserve) context_.internalDictation.reserve(operationID_);
        return;
    }

    reservation = context_.injector.reserve(dictation.targetID);
    logTimingStage(context_.log, "reservation_done", context_.now());
    switch (reservation->kind()) {
        case FocusReservation::Kind::ready: {
            const auto& snapshot = *reservation->snapshot();
            dictation.target = ShortcutDictation::Captured{snapshot};
            logCapturedTarget(snapshot);
            pressTimeHost = {snapshot.bundleIdentifier, snapshot.applicationName};
            return;
        }
        case FocusReservation::Kind::failed: {
            const auto failure = *reservation->failure();
            pressTimeHost = context_.injector.lastReservationHostMetadata().value_or(FocusHostMetadata{});
            if (context_.agent.focusMayRouteToAgent() && failure == CaptureFailure::notEditable) {
                operation_->purpose = AgentOperation{};
                context_.log.notice("Routing shortcut to Agent because focus is not editable");
                return;
            }
            dictation.target = ShortcutDictation::CaptureFailed{failure, std::nullopt};
            context_.log.error("Focus capture failed reason={}", logPublic(reasonCode(failure)));
            return;
        }
        case FocusReservation::Kind::warming: {
            const auto& pin = *reservation->pin();
            pressTimeHost = {pin.bundleIdentifier, pin.applicationName};
            dictation.target = ShortcutDictation::Capturing{pin, {}};
            if (context_.agent.focusMayRouteToAgent()) operation_->purpose = PendingStart{std::move(dictation)};
            return;
        }
    }
}

void ShortcutOperationRun::logCapturedTarget(const FocusTargetSnapshot& snapshot) const {
    context_.log.notice("Captured focus target app={} pid={} attempts={} elapsed_ms={}",
                        logPublic(snapshot.bundleIdentifier.value_or("unknown")), logPublic(snapshot.pid),
                        logPublic(snapshot.captureAttempts), logPublic(toMilliseconds(snapshot.captureElapsed)));
}

void ShortcutOperationRun::beginAuthorizedCapture(const std::optional<FocusReservation>& reservation,
                                                  const FocusHostMetadata& pressTimeHost) {
    auto* dictation = std::get_if<ShortcutDictation>(&operation_->purpose);
    if (context_.audioSettings.liveDictationRequested && dictation && !dictation->internalDictation) {
        dictation->liveWriter = context_.makeLiveWriter ? context_.makeLiveWriter() : nullptr;
        context_.log.notice("Live capture armed={}", logPublic(dictation->liveWriter != nullptr));
    }
    context_.sound.beginOperation(operationID_);
    logTimingStage(context_.log, "sound_operation_begun", context_.now());
    operation_->recordingStartedAt = context_.now();
    context_.hud.showListening(hudPurpose());
    logTimingStage(context_.log, "hud_shown", context_.now());
    context_.log.notice("Shortcut started purpose={} operation={}", logPublic(rawValue(mode())),
                        logHashed(operationID_));
    logNativeTiming("fn_received", operation_->pressedAt, std::nullopt);

    auto capture = startMicrophone();
    logTimingStage(context_.log, "microphone_started", context_.now());
    if (!capture) {
        // The system asks the user once; this dictation does not wait for it.
        if (context_.microphonePermission.authorizationStatus() == MicrophoneAuthorizationStatus::notDetermined) {
            context_.microphonePermission.requestAccess([](bool) {});
        }
        fail(localizedNativeError(capture.error(), strings()));
        return;
    }
    postStartRequest(*capture, pressTimeHost);
    logTimingStage(context_.log, "start_request_sent", context_.now());

    if (reservation && reservation->kind() == FocusReservation::Kind::warming && !ended() && operation_->dictation()) {
        startTargetCapture(*reservation->pin(), FocusCapturePhase::activation, context_.focusCapture.generation());
    }
}

void ShortcutOperationRun::postStartRequest(const MicrophoneFeed::Started& capture,
                                            const FocusHostMetadata& pressTimeHost) {
    auto completion = [weak = weak_from_this()](Result<DictationCommandResponse> reply) {
        if (auto self = weak.lock()) self->startCompleted(reply);
    };
    const auto pressTime = operation_->pressedAt;
    const std::optional<std::string> hostName =
        pressTimeHost.applicationName.empty() ? std::nullopt : std::optional(pressTimeHost.applicationName);
    auto& client = context_.client;
    switch (mode()) {
        case Mode::dictation:
            client.createDictation(operationID_, pressTime, pressTimeHost.bundleIdentifier, hostName,
                                   capture.audioSource, capture.sampleRate, std::move(completion));
            return;
        case Mode::agent:
            client.createAgentOperation(operationID_, pressTime, capture.audioSource, capture.sampleRate,
                                        std::move(completion));
            return;
        case Mode::pending:
            client.createPendingAgentOperation(operationID_, pressTime, pressTimeHost.bundleIdentifier, hostName,
                                               capture.audioSource, capture.sampleRate, std::move(completion));
            return;
    }
}

void ShortcutOperationRun::startCompleted(const Result<DictationCommandResponse>& reply) {
    logTimingStage(context_.log, "start_request_answered", context_.now());
    if (ended()) return;
    if (!reply) {
        context_.log.error("Operation start purpose={} detail={}", logPublic(rawValue(mode())),
                           logPrivate(reply.error().message));
        cancelAfterAmbiguousStart(operation_->isAgent() ? strings().agentCouldNotComplete()
                                                        : strings().dictationStartFailed());
        return;
    }
    if (reply->operationID != operationID_) {
        cancelAfterAmbiguousStart(strings().coreStartAcknowledgementMismatch());
        return;
    }
    const auto& intent = operation_->terminal.intent();
    if (reply->phase == "recording") {
        if (intent != TerminalIntent::cancel) context_.sound.startAccepted(operationID_);
        return;
    }
    // A reply that comes after the user already let go may show a later phase.
    if (intent) return;
    cancelAfterAmbiguousStart(strings().coreRecordingStateFailed());
}

void ShortcutOperationRun::cancelAfterAmbiguousStart(const std::string& message) {
    finishSound(DictationFeedbackTerminalOutcome::error);
    // Through the ordinary cancel: the microphone stops at once, and a cancel
    // already on its way is not sent a second time.
    requestCancelForFailure(message);
}

void ShortcutOperationRun::resolvePendingMode(Mode resolved) {
    if (ended() || !operation_->isPending() || resolved == Mode::pending) return;
    const bool agent = resolved == Mode::agent;
    if (agent) {
        operation_->resolveAsAgent();
    } else {
        operation_->resolveAsDictation();
    }
    if (operation_->terminal.intent() == TerminalIntent::release) {
        context_.hud.showProcessing(hudPurpose());
    } else {
        context_.hud.showListening(hudPurpose());
    }
    context_.log.notice("Shortcut purpose resolved purpose={} operation={}", logPublic(rawValue(resolved)),
                        logHashed(operationID_));
    context_.client.resolveAgentOperationMode(
        operationID_, std::string(rawValue(resolved)),
        whileRunning([agent](ShortcutOperationRun& self, Result<DictationCommandResponse> reply) {
            self.modeResolutionReplied(agent, reply);
        }));
}

void ShortcutOperationRun::modeResolutionReplied(bool agent, const Result<DictationCommandResponse>& reply) {
    if (auto* resolved = operation_->agent(); agent && resolved) resolved->resolutionAwaited = false;
    if (!reply) {
        context_.log.error("Agent mode resolution failed detail={}", logPrivate(reply.error().message));
        if (agent) cancelAfterAmbiguousStart(strings().agentCouldNotComplete());
        return;
    }
    sendTerminalIfReady();
}

}  // namespace murmo
