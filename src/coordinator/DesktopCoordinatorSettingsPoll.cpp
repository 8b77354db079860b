// The engine's settings, asked for every 2 s and once at connect: the audio
// route goes out first, then the settings request; a reply's audio settings
// apply at once, its shortcut settings when no operation is open. Most ticks
// bring the same reply as the last: the client drops it before it wakes the
// main thread, as long as the coordinator marked that body as the one in
// force (kept through the reply's receipt). Anything that changes or drops
// what is in force forgets the mark, and so does an operation's start (its
// replies wait for its end), so the next reply comes through whole.
// The ticks run off the main thread (the poll's ticker) and read nothing of
// the coordinator's: the audio route comes from the audio devices, "a
// shortcut capture runs" from the poll's own mirror of it, and the desktop
// context is published on the main loop only after its inputs changed. So
// an idle tick whose reply is unchanged never wakes the main thread.

#include "coordinator/DesktopCoordinator.h"
#include "engine/SettingsPoll.h"

namespace murmo {

void DesktopCoordinator::makeSettingsPoll() {
    std::weak_ptr<DesktopCoordinator> weak = weak_from_this();
    auto ticker =
        ports_.settingsPollTicker ? ports_.settingsPollTicker : std::make_shared<LoopSettingsPollTicker>(ports_.loop);
    settingsPoll_ = std::make_unique<SettingsPoll>(
        SettingsPollPorts{ports_.loop, client_, ports_.audioDevices, std::move(ticker)},
        [weak](std::uint64_t number, Result<ShortcutSettingsResponse> reply, const SettingsReplyReceipt& receipt) {
            if (auto self = weak.lock()) self->settingsReplied(number, std::move(reply), receipt);
        },
        [weak] {
            auto self = weak.lock();
            return !self || self->publishDesktopContext();
        });
}

void DesktopCoordinator::startSettingsPolling() { settingsPoll_->start(kSettingsPollInterval); }

void DesktopCoordinator::settingsTick() {
    if (!shuttingDown_) settingsPoll_->tick();
}

void DesktopCoordinator::requestShortcutSettings(SettingsReplyDelivery delivery) {
    settingsPoll_->requestSettings(delivery);
}

void DesktopCoordinator::shortcutCaptureRunningChanged() {
    settingsPoll_->setPausedForShortcutCapture(shortcutCaptureInProgress());
}

bool DesktopCoordinator::publishDesktopContext() { return shuttingDown_ || process_->publishDesktopContext(); }

void DesktopCoordinator::desktopContextChanged() { settingsPoll_->contextChanged(); }

void DesktopCoordinator::setPendingExportEvent(std::string event) {
    pendingExportEvent_ = std::move(event);
    desktopContextChanged();
}

void DesktopCoordinator::setPendingWritingCopyEvent(std::string event) {
    pendingWritingCopyEvent_ = std::move(event);
    desktopContextChanged();
}

void DesktopCoordinator::settingsReplied(std::uint64_t requestNumber, Result<ShortcutSettingsResponse> reply,
                                         const SettingsReplyReceipt& receipt) {
    // Errors stay silent: the next tick asks again.
    if (shuttingDown_ || !reply) return;
    if (requestNumber < newestAppliedSettingsRequest_) return;
    auto settings = ShortcutRuntimeSettings::from(*reply);
    if (!settings) return;
    newestAppliedSettingsRequest_ = requestNumber;
    applyAudioSettings(*reply);
    if (!isIdle()) {
        pendingShortcutSettings_ = std::move(*settings);
        return;
    }
    if (settings != settingsInForce_) applyShortcutSettings(*settings);
    // Kept only when this reply now is what is in force (an apply refused
    // during a capture or shutdown leaves it open).
    if (settings == settingsInForce_) receipt.keep();
}

void DesktopCoordinator::forgetSettingsInForce() {
    settingsInForce_.reset();
    client_->forgetKeptSettingsReply();
}

void DesktopCoordinator::applyAudioSettings(const ShortcutSettingsResponse& reply) {
    audioSettings_ = CoordinatorAudioSettings::from(reply);
    audioSettingsReady_ = true;
}

void DesktopCoordinator::applyShortcutSettings(const ShortcutRuntimeSettings& settings) {
    // Nothing may start listening to the keyboard once shutdown has begun.
    if (shuttingDown_ || shortcutCaptureInProgress()) return;
    const auto agentShortcut = settings.monitoredAgentShortcut();
    const bool changed = settings.dictation != activeShortcut_ || agentShortcut != activeAgentShortcut_;
    shortcutEnabled_ = settings.enabled;
    agent_ = AgentPreferences{.enabled = settings.agentEnabled,
                              .activationPolicy = settings.agentActivationPolicy,
                              .responseMode = settings.agentResponseMode,
                              .ttsVoice = settings.agentTTSVoice,
                              .ttsRate = settings.agentTTSRate};
    if (changed) {
        monitor_->stop();
        activeShortcut_ = settings.dictation;
        activeAgentShortcut_ = agentShortcut;
        replaceRouter(activeShortcut_, activeAgentShortcut_);
    }
    persistShortcut(settings.dictation, ports_.defaults);
    if (shortcutEnabled_ && !paused_) {
        startRouterOrPause();
    } else {
        monitor_->stop();
    }
    refreshFlowBarIdleState();
    // Whatever body was kept no longer names these settings until a reply
    // that does is kept again.
    client_->forgetKeptSettingsReply();
    settingsInForce_ = settings;
    notifyStatusChange();
}

bool DesktopCoordinator::startRouterOrPause() {
    if (auto started = monitor_->start(); !started) {
        shortcutMonitorStartFailed_ = true;
        showGeneralError(localizedNativeError(started.error()));
        paused_ = true;
        client_->pauseRuntime();
        return false;
    }
    shortcutMonitorStartFailed_ = false;
    return true;
}

}  // namespace murmo
