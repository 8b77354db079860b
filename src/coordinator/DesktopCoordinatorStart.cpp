// From the key press to the engine recording: the shortcut's actions, the
// operation's opening with its focus target, the microphone and the start
// request, and the resolution of a pending start.

#include <chrono>

#include "coordinator/DesktopCoordinator.h"
#include "runtime/Task.h"
#include "runtime/TimingStage.h"

namespace murmo {

namespace {

constexpr std::string_view kPolicyNoEditable = "no_editable";
constexpr std::string_view kPolicyBoth = "both";

}  // namespace

HUDOperationPurpose DesktopCoordinator::hudPurpose() const {
    const auto* operation = shortcutOperation();
    return operation && operation->isAgent() ? HUDOperationPurpose::agent : HUDOperationPurpose::dictation;
}

bool DesktopCoordinator::ownApplicationIsFrontmost() {
    return ports_.workspace.frontmostProcessIdentifier() == ports_.workspace.ownProcessIdentifier();
}

bool DesktopCoordinator::focusMayRouteToAgent() const {
    return agentModeEnabled_ && (agentActivationPolicy_ == kPolicyNoEditable || agentActivationPolicy_ == kPolicyBoth);
}

void DesktopCoordinator::handleShortcutAction(ShortcutPurpose purpose, ShortcutAction action, MonotonicTime arose) {
    if (shuttingDown_ || paused_ || !shortcutEnabled_ || shortcutCaptureInProgress()) return;
    switch (action) {
        case ShortcutAction::pressed: begin(purpose, arose); return;
        case ShortcutAction::released: finish(arose); return;
        case ShortcutAction::cancelled:
            // Another key or modifier joined the held shortcut (the user is
            // typing a chord), or the key tap went off under it.
            if (const auto* operation = shortcutOperation()) {
                deliveryLog_.notice("Shortcut cancelled purpose={} operation={} reason=shortcut_interrupted",
                                    logPublic(rawValue(purpose)), logHashed(operation->operationID));
            }
            finishOperationSound(DictationFeedbackTerminalOutcome::cancelled);
            requestTerminal(TerminalIntent::cancel);
            return;
    }
}

void DesktopCoordinator::begin(ShortcutPurpose purpose, MonotonicTime pressTime) {
    logTimingStage(deliveryLog_, "press_dispatched", now());
    // One operation at a time, and none while any audio stream still runs.
    if (microphoneClaimed()) return;
    if (purpose == ShortcutPurpose::agent && !agentModeEnabled_) return;

    const auto operationID = ports_.ids.uuid();
    auto targetID = ports_.ids.uuid();
    focusCaptureState_.reset();
    agentSpeech_->cancel();
    hud_->hideAgentAnswer(true);
    ShortcutOperation::Purpose initial = AgentOperation{};
    if (purpose == ShortcutPurpose::dictation) initial = ShortcutDictation(std::move(targetID));
    auto& operation = running_.emplace<ShortcutOperation>(operationID, pressTime, std::move(initial));
    // Replies during the operation all come through and wait for its end.
    client_->forgetKeptSettingsReply();

    FocusHostMetadata pressTimeHost;
    std::optional<FocusReservation> reservation;
    if (auto* dictation = operation.dictation()) reservePressTarget(operation, *dictation, pressTimeHost, reservation);

    beginAuthorizedCapture(operationID, pressTime, reservation, pressTimeHost);
}

void DesktopCoordinator::reservePressTarget(ShortcutOperation& operation, ShortcutDictation& dictation,
                                            FocusHostMetadata& pressTimeHost,
                                            std::optional<FocusReservation>& reservation) {
    dictation.internalDictation = ownApplicationIsFrontmost();
    if (dictation.internalDictation) {
        if (reserveInternalDictation) reserveInternalDictation(operation.operationID);
        return;
    }

    reservation = injector_->reserve(dictation.targetID);
    logTimingStage(deliveryLog_, "reservation_done", now());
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
            pressTimeHost = injector_->lastReservationHostMetadata().value_or(FocusHostMetadata{});
            if (focusMayRouteToAgent() && failure == CaptureFailure::notEditable) {
                operation.purpose = AgentOperation{};
                deliveryLog_.notice("Routing shortcut to Agent because focus is not editable");
                return;
            }
            dictation.target = ShortcutDictation::CaptureFailed{failure, std::nullopt};
            deliveryLog_.error("Focus capture failed reason={}", logPublic(reasonCode(failure)));
            return;
        }
        case FocusReservation::Kind::warming: {
            const auto& pin = *reservation->pin();
            pressTimeHost = {pin.bundleIdentifier, pin.applicationName};
            dictation.target = ShortcutDictation::Capturing{pin, {}};
            if (focusMayRouteToAgent()) operation.purpose = PendingStart{std::move(dictation)};
            return;
        }
    }
}

void DesktopCoordinator::logCapturedTarget(const FocusTargetSnapshot& snapshot) const {
    deliveryLog_.notice("Captured focus target app={} pid={} attempts={} elapsed_ms={}",
                        logPublic(snapshot.bundleIdentifier.value_or("unknown")), logPublic(snapshot.pid),
                        logPublic(snapshot.captureAttempts), logPublic(toMilliseconds(snapshot.captureElapsed)));
}

void DesktopCoordinator::beginAuthorizedCapture(const std::string& operationID, MonotonicTime pressTime,
                                                const std::optional<FocusReservation>& reservation,
                                                const FocusHostMetadata& pressTimeHost) {
    auto* operation = currentOperation(operationID);
    if (!operation) return;
    auto* dictation = std::get_if<ShortcutDictation>(&operation->purpose);
    if (audioSettings_.liveDictationRequested && dictation && !dictation->internalDictation) {
        dictation->liveWriter = factories_.liveWriter ? factories_.liveWriter() : nullptr;
        deliveryLog_.notice("Live capture armed={}", logPublic(dictation->liveWriter != nullptr));
    }
    soundFeedback_->beginOperation(operationID);
    operation->recordingStartedAt = now();
    hud_->showListening(hudPurpose());
    logTimingStage(deliveryLog_, "hud_shown", now());
    deliveryLog_.notice("Shortcut started purpose={} operation={}", logPublic(rawValue(operation->mode())),
                        logHashed(operationID));
    logNativeTiming("fn_received", pressTime, operationID, std::nullopt);

    auto capture = startNativeCapture(operationID);
    if (!capture) {
        // The system asks the user once; this dictation does not wait for it.
        if (ports_.microphonePermission->authorizationStatus() == MicrophoneAuthorizationStatus::notDetermined) {
            ports_.microphonePermission->requestAccess([](bool) {});
        }
        fail(localizedNativeError(capture.error()));
        return;
    }
    postStartRequest(*operation, pressTime, *capture, pressTimeHost);
    logTimingStage(deliveryLog_, "start_request_sent", now());

    const auto* started = operation->dictation();
    if (reservation && reservation->kind() == FocusReservation::Kind::warming && started) {
        startTargetCapture(*reservation->pin(), FocusCapturePhase::activation, focusCaptureState_.generation());
    }
}

void DesktopCoordinator::postStartRequest(const ShortcutOperation& operation, MonotonicTime pressTime,
                                          const NativeCaptureStart& capture, const FocusHostMetadata& pressTimeHost) {
    std::weak_ptr<DesktopCoordinator> weak = weak_from_this();
    const auto& operationID = operation.operationID;
    auto completion = [weak, operationID](Result<DictationCommandResponse> reply) {
        if (auto self = weak.lock()) self->startCompleted(reply, operationID);
    };
    const std::optional<std::string> hostName =
        pressTimeHost.applicationName.empty() ? std::nullopt : std::optional(pressTimeHost.applicationName);
    switch (operation.mode()) {
        case OperationMode::dictation:
            client_->createDictation(operationID, pressTime, pressTimeHost.bundleIdentifier, hostName,
                                     capture.audioSource, capture.sampleRate, std::move(completion));
            return;
        case OperationMode::agent:
            client_->createAgentOperation(operationID, pressTime, capture.audioSource, capture.sampleRate,
                                          std::move(completion));
            return;
        case OperationMode::pending:
            client_->createPendingAgentOperation(operationID, pressTime, pressTimeHost.bundleIdentifier, hostName,
                                                 capture.audioSource, capture.sampleRate, std::move(completion));
            return;
    }
}

void DesktopCoordinator::nativeCaptureFailed(const std::string& operationID,
                                             const VoiceProcessingAudioCaptureError& error) {
    if (dashboardRecordingIs(operationID)) {
        finishNativeAudio(operationID, true);
        client_->cancelDictation(operationID);
        if (onWebAudioFailure) onWebAudioFailure(operationID, std::string(error.code()), localizedNativeError(error));
        return;
    }
    auto* operation = currentOperation(operationID);
    if (!operation) return;
    finishOperationSound(DictationFeedbackTerminalOutcome::error);
    hud_->showError();
    requestCancelForFailure(localizedNativeError(error));
}

void DesktopCoordinator::startCompleted(const Result<DictationCommandResponse>& reply, const std::string& operationID) {
    logTimingStage(deliveryLog_, "start_request_answered", now());
    const auto* operation = currentOperation(operationID);
    if (!operation) return;
    if (!reply) {
        deliveryLog_.error("Operation start purpose={} detail={}", logPublic(rawValue(operation->mode())),
                           logPrivate(reply.error().message));
        cancelAfterAmbiguousStart(operation->isAgent() ? strings().agentCouldNotComplete()
                                                       : strings().dictationStartFailed());
        return;
    }
    if (reply->operationID != operationID) {
        cancelAfterAmbiguousStart(strings().coreStartAcknowledgementMismatch());
        return;
    }
    const auto& intent = operation->terminal.intent();
    if (reply->phase == "recording") {
        if (intent != TerminalIntent::cancel) soundFeedback_->startAccepted(operationID);
        return;
    }
    // A reply that comes after the user already let go may show a later phase.
    if (intent) return;
    cancelAfterAmbiguousStart(strings().coreRecordingStateFailed());
}

void DesktopCoordinator::cancelAfterAmbiguousStart(const std::string& message) {
    finishOperationSound(DictationFeedbackTerminalOutcome::error);
    // Through the ordinary cancel: the microphone stops at once, and a cancel
    // already on its way is not sent a second time.
    requestCancelForFailure(message);
}

void DesktopCoordinator::resolvePendingOperationMode(OperationMode mode, const std::string& operationID) {
    auto* operation = currentOperation(operationID);
    if (!operation || !operation->isPending() || mode == OperationMode::pending) return;
    const bool agent = mode == OperationMode::agent;
    if (agent) {
        operation->resolveAsAgent();
    } else {
        operation->resolveAsDictation();
    }
    if (operation->terminal.intent() == TerminalIntent::release) {
        hud_->showProcessing(hudPurpose());
    } else {
        hud_->showListening(hudPurpose());
    }
    deliveryLog_.notice("Shortcut purpose resolved purpose={} operation={}", logPublic(rawValue(mode)),
                        logHashed(operationID));

    std::weak_ptr<DesktopCoordinator> weak = weak_from_this();
    client_->resolveAgentOperationMode(
        operationID, std::string(rawValue(mode)), [weak, operationID, agent](Result<DictationCommandResponse> reply) {
            auto self = weak.lock();
            auto* operation = self ? self->currentOperation(operationID) : nullptr;
            if (!operation) return;
            if (auto* resolved = operation->agent(); agent && resolved) resolved->resolutionAwaited = false;
            if (!reply) {
                self->deliveryLog_.error("Agent mode resolution failed detail={}", logPrivate(reply.error().message));
                if (agent) self->cancelAfterAmbiguousStart(self->strings().agentCouldNotComplete());
                return;
            }
            self->sendTerminalIfReady();
        });
}

}  // namespace murmo
