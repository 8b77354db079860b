// The shortcut operations as the coordinator sees them: the shortcut's
// actions start, release and interrupt the one running operation, the
// engine's reports reach it (or the dashboard's recording) by id, and its end
// lets the settings that waited for it take effect. Everything between the
// press and the end is the operation's own (ShortcutOperationRun).

#include "coordinator/AgentAnswerPresenter.h"
#include "coordinator/DashboardRecorder.h"
#include "coordinator/DesktopCoordinator.h"
#include "coordinator/MicrophoneFeed.h"
#include "coordinator/OperationContext.h"
#include "coordinator/ShortcutOperationRun.h"
#include "runtime/TimingStage.h"

namespace murmo {

void DesktopCoordinator::makeOperationContext() {
    operationContext_ = std::make_unique<OperationContext>(OperationContext{
        .loop = ports_.loop,
        .ids = ports_.ids,
        .log = deliveryLog_,
        .client = *client_,
        .hud = *hud_,
        .sound = *soundFeedback_,
        .injector = *injector_,
        .workspace = ports_.workspace,
        .inputActivity = ports_.inputActivity,
        .microphonePermission = *ports_.microphonePermission,
        .microphone = *microphone_,
        .agentAnswers = *agentAnswers_,
        .focusCapture = focusCaptureState_,
        .delivered = deliveredOperations_,
        .deliveries = deliveries_,
        .audioSettings = audioSettings_,
        .agent = agent_,
        .internalDictation = {reserveInternalDictation, deliverInternalDictation, cancelInternalDictation},
        .makeLiveWriter = factories_.liveWriter,
        .strings = [this] { return strings(); },
        .shortcutOperationRuns = [this] { return running_ != nullptr; },
        .ended = [this](const ShortcutOperationRun& run) { operationEnded(run); },
    });
}

std::optional<NativeFailure> DesktopCoordinator::microphoneRefusal() const {
    if (!audioSettingsReady_) {
        return CaptureFailureDetail{"audio_settings_loading", "Audio settings are still loading. Please try again."};
    }
    if (!connected_ || shuttingDown_ || paused_) {
        return CaptureFailureDetail{
            "audio_service_unavailable",
            "Dorvex is paused or its local audio service is not ready. Resume Dorvex and try again."};
    }
    return std::nullopt;
}

bool DesktopCoordinator::microphoneClaimed() const { return running_ || dashboardRecorder_->recording(); }

void DesktopCoordinator::handleShortcutAction(ShortcutPurpose purpose, ShortcutAction action, MonotonicTime arose) {
    if (shuttingDown_ || paused_ || !shortcutEnabled_ || shortcutCaptureInProgress()) return;
    // Held through the call: the operation may end in it.
    const auto run = running_;
    switch (action) {
        case ShortcutAction::pressed: begin(purpose, arose); return;
        case ShortcutAction::released:
            if (run) run->release(arose);
            return;
        case ShortcutAction::cancelled:
            // Another key or modifier joined the held shortcut (the user is
            // typing a chord), or the key tap went off under it.
            if (!run) return;
            deliveryLog_.notice("Shortcut cancelled purpose={} operation={} reason=shortcut_interrupted",
                                logPublic(rawValue(purpose)), logHashed(run->operationID()));
            run->interrupt();
            return;
    }
}

void DesktopCoordinator::begin(ShortcutPurpose purpose, MonotonicTime pressTime) {
    logTimingStage(deliveryLog_, "press_dispatched", now());
    // One operation at a time, and none while any audio stream still runs.
    if (microphoneClaimed()) return;
    if (purpose == ShortcutPurpose::agent && !agent_.enabled) return;

    const auto run = ShortcutOperationRun::create(*operationContext_, purpose, pressTime);
    agentSpeech_->cancel();
    hud_->hideAgentAnswer(true);
    deliveries_.operationBegan();
    running_ = run;
    // Replies during the operation all come through and wait for its end.
    client_->forgetKeptSettingsReply();
    run->start();
}

void DesktopCoordinator::operationEnded(const ShortcutOperationRun& run) {
    if (running_.get() == &run) running_.reset();
    if (pendingShortcutSettings_) applyShortcutSettings(*std::exchange(pendingShortcutSettings_, std::nullopt));
}

void DesktopCoordinator::routeByOperationID(const std::string& operationID,
                                            const std::function<void(DashboardRecorder&)>& toRecording,
                                            const std::function<void(ShortcutOperationRun&)>& toOperation) {
    if (dashboardRecorder_->records(operationID)) {
        toRecording(*dashboardRecorder_);
        return;
    }
    // Held through the call: the operation may end in it.
    if (const auto run = running_; run && run->operationID() == operationID) toOperation(*run);
}

void DesktopCoordinator::coreEvent(const CoreEvent& event) {
    if (shortcutCaptureEvent(event) || !event.operationID) return;
    routeByOperationID(
        *event.operationID, [&event](DashboardRecorder& recorder) { recorder.onEvent(event); },
        [&event](ShortcutOperationRun& run) { run.onEvent(event); });
}

void DesktopCoordinator::nativeAudioTransportFailed(const std::string& operationID, const std::string& reason) {
    routeByOperationID(
        operationID, [](DashboardRecorder& recorder) { recorder.abandonAfterTransportFailure(); },
        [&reason](ShortcutOperationRun& run) { run.onAudioTransportFailure(reason); });
}

void DesktopCoordinator::handleWebAudio(NativeAudioCommand command, WebAudioReply reply) {
    dashboardRecorder_->handle(std::move(command), std::move(reply));
}

void DesktopCoordinator::cancelWebAudio() {
    dashboardRecorder_->abandon("recording_cancelled",
                                "Recording stopped because the recording window closed or reloaded.");
}

}  // namespace murmo
