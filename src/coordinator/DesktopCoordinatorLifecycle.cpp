// The engine's life around the coordinator: launch or attach, readiness,
// activation, the connection, pause and resume, an unexpected exit, and the
// ordered shutdown.

#include <utility>

#include "coordinator/DashboardRecorder.h"
#include "coordinator/DesktopCoordinator.h"
#include "coordinator/ShortcutOperationRun.h"

namespace murmo {

void DesktopCoordinator::start() {
    if (runtimeStarted_ || shuttingDown_) return;
    if (updateCoordinator_) updateCoordinator_->setCoreReady(false);
    desktopContextChanged();
    paused_ = true;
    runtimeStartFailed_ = false;
    connectionUnavailable_ = false;
    refreshFlowBarIdleState();
    // A start after a failed one: whatever showed the failure shows the
    // start again.
    if (std::exchange(coreStartFailed_, false)) notifyStatusChange();
    if (!configuration_.launchCore) {
        activateRuntime();
        return;
    }
    launchEngine();
}

void DesktopCoordinator::launchEngine() {
    auto launched = process_->launch(configuration_.repoRoot, configuration_.corePort(), configuration_.desktopToken,
                                     launchProviders());
    if (!launched) {
        engineLaunchRefused(launched.error());
        return;
    }
    std::weak_ptr<DesktopCoordinator> weak = weak_from_this();
    process_->waitUntilReady(configuration_.coreURL, configuration_.desktopToken, kReadinessTimeout,
                             [weak](CoreProcessResult<void> readiness) {
                                 if (auto self = weak.lock()) self->engineReadinessEnded(readiness);
                             });
}

CoreLaunchProviders DesktopCoordinator::launchProviders() {
    std::weak_ptr<DesktopCoordinator> weak = weak_from_this();
    CoreLaunchProviders providers;
    if (updateCoordinator_) {
        providers.updateFacts = [weak]() -> json::Json {
            auto self = weak.lock();
            return self && self->updateCoordinator_ ? self->updateCoordinator_->coreCardFacts() : json::Json();
        };
    }
    auto mailbox = [weak](std::optional<std::string> DesktopCoordinator::*slot) {
        return CoreEventMailbox{[weak, slot]() -> std::optional<std::string> {
                                    auto self = weak.lock();
                                    if (!self) return std::nullopt;
                                    return std::exchange(self.get()->*slot, std::nullopt);
                                },
                                [weak, slot](std::string event) {
                                    auto self = weak.lock();
                                    if (!self || self.get()->*slot) return;
                                    self.get()->*slot = std::move(event);
                                    self->desktopContextChanged();
                                }};
    };
    providers.exportEvent = mailbox(&DesktopCoordinator::pendingExportEvent_);
    providers.writingCopyEvent = mailbox(&DesktopCoordinator::pendingWritingCopyEvent_);
    providers.unsent = [weak] {
        if (auto self = weak.lock()) self->desktopContextChanged();
    };
    return providers;
}

void DesktopCoordinator::engineReadinessEnded(const CoreProcessResult<void>& readiness) {
    if (shuttingDown_) return;
    if (!readiness) {
        engineStartFailed(readiness.error().localizedDescription());
        return;
    }
    if (updateCoordinator_) updateCoordinator_->setCoreReady(true);
    desktopContextChanged();
    activateRuntime();
}

void DesktopCoordinator::engineLaunchRefused(const CoreLaunchFailure& failure) {
    // The folder's path stays private; the README names the folders, so the
    // folder and the system's reason are enough for the user to mend it.
    if (const auto& folder = failure.folder) {
        deliveryLog_.error("{} folder could not be prepared: {}; the core is not started without it",
                           logPublic(folder->folderName()), logPublic(folder->systemReason()));
    }
    engineStartFailed(failure.error.message);
}

void DesktopCoordinator::engineStartFailed(const std::string& detail) {
    paused_ = true;
    runtimeStartFailed_ = true;
    coreStartFailed_ = true;
    refreshFlowBarIdleState();
    deliveryLog_.error("Core launch detail={}", logPrivate(detail));
    showGeneralError(strings().coreLaunchFailed());
    notifyStatusChange();
}

void DesktopCoordinator::activateRuntime() {
    if (runtimeStarted_ || shuttingDown_) return;
    runtimeStarted_ = true;
    runtimeStartFailed_ = false;
    connectionUnavailable_ = false;
    refreshFlowBarIdleState();
    client_->connect();
    startSettingsPolling();
    resume();
}

void DesktopCoordinator::connectionChanged(bool isConnected) {
    if (shuttingDown_) return;
    connected_ = isConnected;
    connectionUnavailable_ = !isConnected;
    if (!isConnected) {
        dashboardRecorder_->abandonAfterTransportFailure();
    } else {
        runtimeStartFailed_ = false;
        if (!shortcutCaptureInProgress()) settingsTick();
    }
    refreshFlowBarIdleState();
    notifyStatusChange();
}

void DesktopCoordinator::resume() {
    if (shuttingDown_) return;
    if (running_) running_->forgetPauseRequest();
    paused_ = false;
    if (!shortcutEnabled_ || shortcutCaptureInProgress()) {
        client_->resumeRuntime();
    } else if (auto started = monitor_->start(); !started) {
        shortcutMonitorStartFailed_ = true;
        showGeneralError(localizedNativeError(started.error()));
        paused_ = true;
    } else {
        shortcutMonitorStartFailed_ = false;
        if (!paused_) client_->resumeRuntime();
    }
    refreshFlowBarIdleState();
    notifyStatusChange();
}

void DesktopCoordinator::pause() {
    if (shuttingDown_) return;
    paused_ = true;
    dashboardRecorder_->abandon("recording_paused", "Recording stopped because Dorvex was paused.");
    monitor_->stop();
    agentSpeech_->cancel();
    hud_->hideAgentAnswer(true);
    refreshFlowBarIdleState();
    if (const auto run = running_) {
        // The runtime pause follows once the cancelled operation has ended.
        run->cancelForPause();
    } else {
        hud_->hide();
        cancelShortcutCaptureForPause();
        client_->pauseRuntime();
    }
    notifyStatusChange();
}

void DesktopCoordinator::togglePaused() {
    if (paused_) {
        resume();
    } else {
        pause();
    }
}

void DesktopCoordinator::retryShortcutMonitorAfterPermissionChange() {
    notifyStatusChange();
    if (shuttingDown_ || !runtimeStarted_ || !shortcutMonitorStartFailed_ || !paused_ || !shortcutEnabled_ ||
        shortcutCaptureInProgress() || !isIdle()) {
        return;
    }
    // Still refused: the user was told at the first failure.
    if (!monitor_->start()) return;
    shortcutMonitorStartFailed_ = false;
    paused_ = false;
    client_->resumeRuntime();
    refreshFlowBarIdleState();
    notifyStatusChange();
}

void DesktopCoordinator::coreTerminatedUnexpectedly(std::int32_t status) {
    if (shuttingDown_) return;
    dashboardRecorder_->abandon("audio_service_unavailable",
                                "The local audio service stopped. Restart Dorvex and try again.");
    if (updateCoordinator_) updateCoordinator_->setCoreReady(false);
    desktopContextChanged();
    runtimeStarted_ = false;
    runtimeStartFailed_ = true;
    connectionUnavailable_ = true;
    connected_ = false;
    paused_ = true;
    monitor_->stop();
    refreshFlowBarIdleState();
    fail(strings().coreUnexpectedlyExited(status));
    notifyStatusChange();
}

void DesktopCoordinator::shutdown(Completion completion) {
    if (shuttingDown_) return;
    shuttingDown_ = true;
    dashboardRecorder_->abandonForShutdown();
    runtimeStarted_ = false;
    monitor_->stop();
    agentSpeech_->cancel();
    hud_->hideAgentAnswer(true);
    settingsPoll_->stop();
    endShortcutCaptureForShutdown();
    // Held to the end: the operation ends in it.
    const auto run = running_;
    if (run) run->cancelForShutdown();
    injector_->shutdown();
    deliveries_.clear();
    if (run) run->abandon();
    client_->disconnect();
    soundFeedback_->shutdown();
    hud_->shutdown();
    if (!configuration_.launchCore) {
        if (completion) completion();
        return;
    }
    process_->stop(kEngineStopGracePeriod, [completion = std::move(completion)](CoreStopOutcome) {
        if (completion) completion();
    });
}

}  // namespace murmo
