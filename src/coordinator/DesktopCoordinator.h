#pragma once

// The one long-lived object that runs dictation for the whole life of the
// application: it brings the engine up (or attaches to one already running),
// keeps the user's shortcut in force as the engine's settings change, pauses
// and resumes on request, says plainly when the engine is gone, and takes
// everything down in a fixed order at quit.
//
// Promises:
// - a shortcut that cannot be listened to never sits there silently: the
//   user hears the error cue, the HUD shows the error, dictation is paused;
// - settings replies are applied in the order they were asked for, so a late
//   reply never brings back a shortcut the engine no longer has;
// - the HUD shows ready only while the engine is running and connected;
// - after shutdown() no engine launched by us is left running, and nothing
//   else happens: every entry point returns at once.
//
// Made with create() and held in a shared_ptr; every callback and delayed
// step holds it weakly and does nothing once it is gone. Main thread only:
// the shortcut router's actions are posted to the main loop first.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "coordinator/AgentSpeechController.h"
#include "coordinator/CoordinatorFailureText.h"
#include "coordinator/CoordinatorSettings.h"
#include "coordinator/DeliveredOperationMemory.h"
#include "coordinator/DeliveryBook.h"
#include "coordinator/DesktopCoordinatorDependencies.h"
#include "coordinator/DictationFocusCaptureState.h"
#include "coordinator/NativeAudioCommand.h"
#include "coordinator/ShortcutCaptureSession.h"
#include "coordinator/WebAudioReply.h"
#include "engine/MurmoLaunchConfiguration.h"
#include "engine/SettingsPoll.h"
#include "runtime/Clock.h"
#include "runtime/Logger.h"
#include "runtime/MainLoop.h"
#include "services/NativeAppLanguage.h"
#include "services/NativeStringCatalog.h"
#include "services/UpdateCoordinator.h"

namespace murmo {

class AgentAnswerPresenter;
class DashboardRecorder;
class MicrophoneFeed;
class ShortcutOperationRun;
struct OperationContext;

class DesktopCoordinator final : public std::enable_shared_from_this<DesktopCoordinator> {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    using ShortcutRuntimeSettings = murmo::ShortcutRuntimeSettings;
    using CaptureFailureDetail = murmo::CaptureFailureDetail;
    using Completion = std::function<void()>;
    using WebAudioFailureHandler =
        std::function<void(const std::string& operationID, const std::string& code, const std::string& message)>;
    using InternalDictationDelivery =
        std::function<void(const std::string& operationID, const std::string& text, std::function<void(bool)>)>;

    static constexpr Duration kSettingsPollInterval = std::chrono::seconds(2);
    static constexpr Duration kReadinessTimeout = std::chrono::seconds(20);
    static constexpr Duration kEngineStopGracePeriod = std::chrono::seconds(2);
    static constexpr Duration kPasteRestoreDelay = std::chrono::milliseconds(1200);
    static constexpr Duration kShortcutCaptureTimeout = std::chrono::seconds(20);
    static constexpr std::string_view kLogCategory = "delivery";

    // Builds every collaborator (nothing is started; start() does that).
    // `updateCoordinator` may be null.
    static std::shared_ptr<DesktopCoordinator> create(MurmoLaunchConfiguration configuration,
                                                      std::shared_ptr<UpdateCoordinator> updateCoordinator,
                                                      DesktopCoordinatorDependencies dependencies);
    DesktopCoordinator(Passkey, MurmoLaunchConfiguration configuration,
                       std::shared_ptr<UpdateCoordinator> updateCoordinator,
                       DesktopCoordinatorDependencies dependencies);
    ~DesktopCoordinator();
    DesktopCoordinator(const DesktopCoordinator&) = delete;
    DesktopCoordinator& operator=(const DesktopCoordinator&) = delete;

    // Set by the application shell after construction.
    Completion onStatusChange;
    WebAudioFailureHandler onWebAudioFailure;
    std::function<void(const std::string& operationID)> reserveInternalDictation;
    InternalDictationDelivery deliverInternalDictation;
    std::function<void(const std::string& operationID)> cancelInternalDictation;

    // Launches the engine, or attaches to a running one when the
    // configuration says not to launch. Once only.
    void start();
    // Stops everything in order; `completion` runs once all has stopped (at
    // once when no engine was launched). A second call does nothing and never
    // calls its completion.
    void shutdown(Completion completion);
    void pause();
    void resume();
    void togglePaused();
    // After a permission change: starts the shortcut router again if it was
    // what held dictation paused, silently unless it succeeds.
    void retryShortcutMonitorAfterPermissionChange();

    // One command of the dashboard page's recording, answered exactly once
    // through `reply` (which answers on its own if dropped unanswered).
    void handleWebAudio(NativeAudioCommand command, WebAudioReply reply);
    // Abandons the dashboard's recording, if any: its window closed, loads
    // another page or lost its content process.
    void cancelWebAudio();

    void setFlowBarAlwaysVisible(bool visible);
    void setFeedbackSoundsEnabled(bool enabled);
    void setAppearancePreference(const std::string& preference, const std::string& resolved);
    void setApplicationLanguage(NativeAppLanguage language);
    // The shell's one-slot mailboxes for the engine; a newer event replaces
    // one not yet handed over.
    void setPendingExportEvent(std::string event);
    void setPendingWritingCopyEvent(std::string event);

    // The shortcut in English, with " · disabled" when it is switched off.
    std::string shortcutDescription() const;
    // The same in `language`, "disabled" included.
    std::string shortcutDescription(NativeAppLanguage language) const;

    bool paused() const { return paused_; }
    bool connected() const { return connected_; }
    const MurmoLaunchConfiguration& configuration() const { return configuration_; }

    // What the status menu and tests read.
    bool runtimeStarted() const { return runtimeStarted_; }
    bool runtimeStartFailed() const { return runtimeStartFailed_; }
    // The last start of the engine failed (its launch was refused, or it
    // never became ready) and no start has begun since. Unlike
    // runtimeStartFailed, an engine that quits once ready leaves it unset.
    bool coreStartFailed() const { return coreStartFailed_; }
    bool connectionUnavailable() const { return connectionUnavailable_; }
    bool isShuttingDown() const { return shuttingDown_; }
    bool shortcutEnabled() const { return shortcutEnabled_; }
    bool shortcutMonitorStartFailed() const { return shortcutMonitorStartFailed_; }
    const ShortcutChoice& activeShortcut() const { return activeShortcut_; }
    const std::optional<ShortcutChoice>& activeAgentShortcut() const { return activeAgentShortcut_; }
    bool agentModeEnabled() const { return agent_.enabled; }
    const std::string& agentActivationPolicy() const { return agent_.activationPolicy; }
    const std::string& agentResponseMode() const { return agent_.responseMode; }
    const std::string& agentTTSVoice() const { return agent_.ttsVoice; }
    float agentTTSRate() const { return agent_.ttsRate; }
    bool audioSettingsReady() const { return audioSettingsReady_; }
    // The audio settings last applied.
    const CoordinatorAudioSettings& audioSettings() const { return audioSettings_; }
    const std::optional<ShortcutRuntimeSettings>& pendingShortcutSettings() const { return pendingShortcutSettings_; }
    // No shortcut operation runs (a dashboard recording may).
    bool isIdle() const { return !running_; }
    NativeAppLanguage applicationLanguage() const { return applicationLanguage_; }
    // The router in force (one exists from construction to shutdown).
    const GlobalShortcutRouter* shortcutRouter() const { return monitor_.get(); }

private:
    void wireCallbacks();
    void replaceRouter(ShortcutChoice dictation, std::optional<ShortcutChoice> agent);
    void wireRouter();
    CoreLaunchProviders launchProviders();
    MonotonicTime now() const { return ports_.loop.clock().now(); }
    void notifyStatusChange() const;

    // Engine lifecycle.
    void launchEngine();
    void engineReadinessEnded(const CoreProcessResult<void>& readiness);
    void engineLaunchRefused(const CoreLaunchFailure& failure);
    void engineStartFailed(const std::string& detail);
    void activateRuntime();
    void connectionChanged(bool isConnected);
    void coreTerminatedUnexpectedly(std::int32_t status);

    // Settings.
    void makeSettingsPoll();
    void startSettingsPolling();
    // A tick now, on the main thread (at connect, after a capture event).
    void settingsTick();
    void requestShortcutSettings(SettingsReplyDelivery delivery);
    void settingsReplied(std::uint64_t requestNumber, Result<ShortcutSettingsResponse> reply,
                         const SettingsReplyReceipt& receipt);
    // Poll replies stop at the client while their body names what is in
    // force; anything that changes or drops what is in force calls this.
    void forgetSettingsInForce();
    // Mirrors "a shortcut capture runs" into the poll, whose ticks it skips.
    void shortcutCaptureRunningChanged();
    // Whether nothing the context's providers hold is left unsent.
    bool publishDesktopContext();
    // The context's providers hold something new for the engine.
    void desktopContextChanged();
    void applyAudioSettings(const ShortcutSettingsResponse& reply);
    void applyShortcutSettings(const ShortcutRuntimeSettings& settings);
    // Starts the router, or says why it cannot: the error cue, the HUD error,
    // dictation held paused. True when it runs.
    bool startRouterOrPause();

    // Shortcut operations: each runs its own road; the coordinator starts
    // one at a press, routes the engine's events to it by id, and lets it go
    // when it ends.
    void handleShortcutAction(ShortcutPurpose purpose, ShortcutAction action, MonotonicTime arose);
    void begin(ShortcutPurpose purpose, MonotonicTime pressTime);
    void operationEnded(const ShortcutOperationRun& run);
    void makeOperationContext();
    // What may keep the microphone from starting now.
    std::optional<NativeFailure> microphoneRefusal() const;

    // The engine's reports: a shortcut capture's events first, then, by
    // operation id, the dashboard's recording or the running operation; a
    // report for nothing running does nothing.
    void coreEvent(const CoreEvent& event);
    void nativeAudioTransportFailed(const std::string& operationID, const std::string& reason);
    // The one place a report finds what it is for by its operation id.
    void routeByOperationID(const std::string& operationID, const std::function<void(DashboardRecorder&)>& toRecording,
                            const std::function<void(ShortcutOperationRun&)>& toOperation);

    // Shortcut capture. True when the event was a capture event.
    bool shortcutCaptureEvent(const CoreEvent& event);
    void beginShortcutCapture(const std::string& captureID, ShortcutPurpose purpose);
    void shortcutCaptured(const ShortcutCaptureAction& action, const std::string& captureID);
    void shortcutSaved(const Status& result, const std::string& captureID);
    void finishShortcutCapture(bool restartMonitor);
    void applyDictationShortcut(const ShortcutChoice& choice);

    // True while an operation or the dashboard's recording is open: each
    // excludes the other, and each holds the only microphone stream.
    bool microphoneClaimed() const;

    bool shortcutCaptureInProgress() const { return shortcutCapture_.has_value(); }
    bool shortcutCaptureIs(const std::string& captureID) const {
        return shortcutCapture_ && shortcutCapture_->captureID() == captureID;
    }
    void cancelShortcutCaptureForPause();
    void endShortcutCaptureForShutdown();

    // Failures.
    void showGeneralError(const std::string& message);
    // Ends the running operation with `message`, or, with none running,
    // plays the general error.
    void fail(const std::string& message);
    std::vector<std::string> preferredLanguages() const;
    NativeLocalizedStrings strings() const;
    std::string localizedNativeError(const NativeFailure& failure) const;

    void refreshFlowBarIdleState();

    DesktopCoordinatorPorts ports_;
    DesktopCoordinatorFactories factories_;

    bool paused_ = false;
    bool connected_ = false;
    MurmoLaunchConfiguration configuration_;
    std::unique_ptr<GlobalShortcutRouter> monitor_;
    std::shared_ptr<MurmoCoreClient> client_;
    std::shared_ptr<HUDController> hud_;
    std::unique_ptr<AgentSpeechController> agentSpeech_;
    std::unique_ptr<SoundFeedbackController> soundFeedback_;
    std::shared_ptr<FocusTextInjector> injector_;
    Logger deliveryLog_;
    std::shared_ptr<CoreProcessSupervisor> process_;
    std::shared_ptr<UpdateCoordinator> updateCoordinator_;
    std::optional<std::string> pendingExportEvent_;
    std::optional<std::string> pendingWritingCopyEvent_;
    ShortcutChoice activeShortcut_;
    std::optional<ShortcutChoice> activeAgentShortcut_;
    bool shortcutEnabled_ = true;
    AgentPreferences agent_;
    bool shortcutMonitorStartFailed_ = false;
    std::optional<ShortcutRuntimeSettings> pendingShortcutSettings_;
    // What the last apply put in force (router, saved shortcut, bar, status):
    // a reply naming the same needs nothing redone. Forgotten when the router
    // is left stopped for a settings reload to restart.
    std::optional<ShortcutRuntimeSettings> settingsInForce_;
    // The rebinding of a shortcut that runs, if any. It may run beside a
    // dashboard recording, never beside a shortcut operation.
    std::optional<ShortcutCaptureSession> shortcutCapture_;
    // Spans operations: a new operation and the end of one start a new
    // generation, so a capture still in flight never acts on a later one.
    DictationFocusCaptureState focusCaptureState_;
    bool audioSettingsReady_ = false;
    // Live dictation, noise reduction and the configured device, as the
    // engine's settings last gave them.
    CoordinatorAudioSettings audioSettings_;
    DeliveredOperationMemory deliveredOperations_;
    bool runtimeStarted_ = false;
    bool runtimeStartFailed_ = false;
    bool coreStartFailed_ = false;
    bool connectionUnavailable_ = false;
    bool shuttingDown_ = false;
    NativeAppLanguage applicationLanguage_ = NativeAppLanguage::system;

    // The microphone, the assistant's panel and the dashboard's recording,
    // shared by every operation.
    std::shared_ptr<MicrophoneFeed> microphone_;
    std::shared_ptr<AgentAnswerPresenter> agentAnswers_;
    std::shared_ptr<DashboardRecorder> dashboardRecorder_;
    std::unique_ptr<OperationContext> operationContext_;
    // What runs and what is still being delivered go before everything they
    // use. The running operation excludes the dashboard's recording: each
    // holds the only microphone stream.
    DeliveryBook deliveries_;
    std::shared_ptr<ShortcutOperationRun> running_;

    // Settings requests are numbered as they go out (by the poll). Replies
    // can overlap (the poll, the tick at connect and the reload after a
    // capture each wait up to a minute), so a reply older than one already
    // applied is dropped.
    std::uint64_t newestAppliedSettingsRequest_ = 0;
    // Stopped (its thread joined) before anything above goes.
    std::unique_ptr<SettingsPoll> settingsPoll_;
};

}  // namespace murmo
