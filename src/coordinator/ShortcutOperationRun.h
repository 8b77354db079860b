#pragma once

// One shortcut operation (a dictation or an assistant question) running its
// own road, from the key press to its end:
//
//   start()      the press: where the text is to land, the HUD, the
//                microphone and the engine's start request
//   release()    the release: the target retaken, the microphone's end, the
//                release request (or the engine finalising on its own)
//   onEvent()    the engine's events: the final text, the answer, the end
//   ...          the final text to the injector and the report, or the
//                answer shown and spoken, or the failure shown
//   end          the coordinator hears it through the context and lets go
//
// Every callback it hands out holds it weakly and does nothing once it has
// ended, so a late reply for an earlier operation finds nothing. Each entry
// point may end the operation; the caller holds the run until it returns. A
// delivery still in flight at the end keeps the run (in the DeliveryBook)
// until it reports. Main thread only.

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "coordinator/DeliveryBook.h"
#include "coordinator/MicrophoneFeed.h"
#include "coordinator/OperationContext.h"
#include "coordinator/ShortcutOperation.h"
#include "delivery/DeliveryResult.h"
#include "delivery/FocusCapture.h"
#include "delivery/FocusReleaseBoundary.h"
#include "delivery/FocusTargetSnapshot.h"
#include "engine/CoreWireTypes.h"
#include "hud/HUDMode.h"
#include "input/Shortcut.h"
#include "input/SoundFeedbackController.h"
#include "runtime/CancelToken.h"
#include "runtime/Task.h"

namespace murmo {

class ShortcutOperationRun final : public std::enable_shared_from_this<ShortcutOperationRun> {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    using Mode = ShortcutOperationMode;

    // Lookups of an assistant operation released without an answer: the
    // first after 0.25 s, then attempt n after (n + 1) x 0.2 s, up to n = 2.
    static constexpr Duration kFirstAgentLookupDelay = std::chrono::milliseconds(250);
    static constexpr Duration kAgentLookupStep = std::chrono::milliseconds(200);
    static constexpr int kLastAgentLookup = 2;

    // A new operation for a press on `purpose`'s shortcut; nothing is asked
    // of anyone until start().
    static std::shared_ptr<ShortcutOperationRun> create(OperationContext& context, ShortcutPurpose purpose,
                                                        MonotonicTime pressTime);
    ShortcutOperationRun(Passkey, OperationContext& context, std::string operationID, MonotonicTime pressTime,
                         ShortcutOperation::Purpose purpose);
    ShortcutOperationRun(const ShortcutOperationRun&) = delete;
    ShortcutOperationRun& operator=(const ShortcutOperationRun&) = delete;

    const std::string& operationID() const { return operationID_; }
    bool ended() const { return !operation_.has_value(); }

    // The press: reservation, HUD, microphone, start request.
    void start();
    // The user let go of the shortcut at `at`.
    void release(MonotonicTime at);
    // Another key joined the held shortcut, or the key tap went off under it.
    void interrupt();
    // Dictation pauses: the operation is cancelled, and the engine's runtime
    // paused once it has ended.
    void cancelForPause();
    // Dictation resumed before the cancelled operation ended.
    void forgetPauseRequest();
    void onEvent(const CoreEvent& event);
    void onAudioTransportFailure(const std::string& reason);
    // Ends the operation with `message` as its failure.
    void fail(const std::string& message);
    // The application quits: the engine is told synchronously, as far as it
    // answers within a bound; abandon() then ends the operation.
    void cancelForShutdown();
    // Ends the operation at once, telling the engine nothing more.
    void abandon() { end(); }

private:
    // The press.
    void reservePressTarget(ShortcutDictation& dictation, FocusHostMetadata& pressTimeHost,
                            std::optional<FocusReservation>& reservation);
    void beginAuthorizedCapture(const std::optional<FocusReservation>& reservation,
                                const FocusHostMetadata& pressTimeHost);
    void postStartRequest(const MicrophoneFeed::Started& capture, const FocusHostMetadata& pressTimeHost);
    void startCompleted(const Result<DictationCommandResponse>& reply);
    void cancelAfterAmbiguousStart(const std::string& message);
    void resolvePendingMode(Mode mode);
    void modeResolutionReplied(bool agent, const Result<DictationCommandResponse>& reply);

    // The microphone.
    MicrophoneFeed::StreamLookup streamLookup();
    std::expected<MicrophoneFeed::Started, NativeFailure> startMicrophone();
    void microphoneFailed(const VoiceProcessingAudioCaptureError& error);
    void endMicrophone();
    void cancelMicrophone();
    void microphoneEndAcknowledged(const Status& result);

    // The focus captures in flight, at the press, the release or the final
    // text's short retry.
    void startTargetCapture(FocusHostPin pin, FocusCapturePhase phase, const std::string& generation,
                            std::optional<std::string> finalText = std::nullopt);
    static Task<void> runTargetCapture(std::weak_ptr<ShortcutOperationRun> weak, Task<CaptureResult> capture,
                                       CancelToken cancel, std::string targetID, std::string generation);
    void targetCaptureCompleted(const CaptureResult& result, const std::string& targetID,
                                const std::string& generation);
    void logCapturedTarget(const FocusTargetSnapshot& snapshot) const;

    // The release.
    void captureDeliveryTargetAtRelease();
    void reserveAtRelease(const std::string& generation, const FocusReleaseBoundary& boundary);
    void reserveReleaseTarget(ShortcutDictation& dictation, const std::string& generation);
    void undoReleaseCaptureIfMoved(const FocusReleaseBoundary& boundary);

    // How the engine is told the operation ends, and its answers.
    void requestTerminal(TerminalIntent intent);
    void requestCancelForFailure(std::string message);
    void terminalRequested(TerminalRequestMachine::RequestOutcome outcome);
    void sendTerminalIfReady();
    void sendCancel();
    void sendRelease();
    void cancelCompleted(const Status& result);
    void endCancelledOperation();
    void releaseCompleted(const Result<DictationCommandResponse>& reply);
    void retryTerminal(const Error& error);
    void sendTerminalAfter(Duration delay);
    void reconcileServerFinalization(std::optional<MonotonicTime> sourceTime, std::string_view stage);
    // The first arming enters the released phase at `releasedAt` and fixes
    // the deadline from the clock now; a later one restarts the timer towards
    // that deadline.
    void armProcessingWatchdog(MonotonicTime releasedAt);
    void processingWatchdogFired();
    void becameIdle(const CoreEvent& event);

    // The final text.
    void handleFinal(const std::string& transcript, std::optional<MonotonicTime> sourceTime);
    // The transcript as every delivery path takes it, U+0000 removed; the
    // log says so once per dictation.
    std::string deliverableText(std::string_view transcript, ShortcutDictation& dictation) const;
    void deliverThroughLiveWriter(LiveDictationWriter& writer, const std::string& text, const std::string& targetID);
    bool startFinalFocusRetry(ShortcutDictation& dictation, const std::string& text);
    void deliverInternally(const std::string& text, const std::string& targetID);
    void deliverWithoutTarget(const ShortcutDictation::CaptureFailed* failed, const std::string& text,
                              const std::string& targetID);
    // The injector's two reports, which may come after the operation ended.
    CommandDispatchedCallback onDispatched();
    std::function<void(DeliveryResult)> onDelivered(const std::string& text, const std::string& targetID);
    void commandDispatched(PasteDispatch dispatch);
    void completeDelivery(const DeliveryResult& result, const std::string& text, const std::string& targetID);
    void showDeliverySuccess();
    // What the check of an inserted text shows once the operation ended, by
    // what was shown before: the copy offer for words the field does not
    // show; for a paste into a field read before it, the whole outcome
    // (success for words that arrived or can no longer be looked for, the
    // error cue with the offer for words that did not).
    void showCheckOutcome(DeliveryBook::Feedback feedback, InsertionCheck check, const std::string& text);
    // The field, read before and after the paste, does not show the words.
    void offerUnconfirmedText(const std::string& text);
    // The text is delivered, in delivery, or held for the final focus retry
    // or the release capture: the operation then ends with it.
    bool finalTextTaken() const;

    // The assistant's answer.
    void handleAgentAnswer(const JSONValue::Object& answer);
    void failAgent(const std::optional<std::string>& reasonCode, const std::optional<std::string>& messageKey);
    // The assistant part while it runs and has delivered no answer.
    AgentOperation* awaitingAgent();
    void recoverAgentTerminalPayload(int attempt);
    void agentLookupReplied(const Result<JSONValue::Object>& reply, int attempt);

    // The end, and what the user meets on the way.
    void end();
    void finishSound(DictationFeedbackTerminalOutcome outcome);
    // The failure text in the assistant's panel for an agent operation, the
    // HUD's error otherwise.
    void showOperationFailure(const std::string& message, Mode mode);
    Mode mode() const;
    HUDOperationPurpose hudPurpose() const;
    NativeLocalizedStrings strings() const { return context_.strings(); }
    void logNativeTiming(std::string_view stage, MonotonicTime at, std::optional<MonotonicTime> sourceTime) const;
    // The release's own timing line, written before the operation enters its
    // released phase: the time since the release is measured from `releasedAt`.
    void logReleaseTiming(std::string_view stage, MonotonicTime releasedAt,
                          std::optional<MonotonicTime> sourceTime) const;
    void writeNativeTiming(std::string_view stage, MonotonicTime at, std::optional<MonotonicTime> sourceTime,
                           std::optional<MonotonicTime> releasedAt) const;

    // A callback that runs `step` on this run while it has not ended.
    template <class Step>
    auto whileRunning(Step step) {
        return [weak = weak_from_this(), step = std::move(step)](auto&&... arguments) {
            auto self = weak.lock();
            if (self && !self->ended()) std::invoke(step, *self, std::forward<decltype(arguments)>(arguments)...);
        };
    }

    OperationContext& context_;
    const std::string operationID_;
    // Present until the end: every timer and capture the operation owns goes
    // with it.
    std::optional<ShortcutOperation> operation_;
};

}  // namespace murmo
