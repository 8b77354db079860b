#pragma once

// The dashboard page recording through the application's microphone: one
// recording at a time, never beside a shortcut operation, streamed to the
// engine under the page's own operation id. Every command is answered once;
// the waits in between (the permission prompt, the settings, the stream's
// end) let other work run, so the claim is checked again after each.
//
// Lives as long as the coordinator. Main thread only; held in a shared_ptr,
// and what it hands out holds it weakly.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "coordinator/CoordinatorFailureText.h"
#include "coordinator/CoordinatorSettings.h"
#include "coordinator/DashboardRecording.h"
#include "coordinator/MicrophoneFeed.h"
#include "coordinator/NativeAudioCommand.h"
#include "coordinator/WebAudioReply.h"
#include "engine/CoreWireTypes.h"
#include "engine/MurmoCoreClient.h"
#include "platform/MicrophonePermission.h"
#include "runtime/MainLoop.h"
#include "services/NativeStringCatalog.h"

namespace murmo {

struct DashboardRecorderContext {
    using FailureHandler =
        std::function<void(const std::string& operationID, const std::string& code, const std::string& message)>;

    MainLoop& loop;
    MurmoCoreClient& client;
    MicrophoneFeed& microphone;
    MicrophonePermission& microphonePermission;
    const CoordinatorAudioSettings& audioSettings;
    // The page hears of a recording that stopped on its own.
    const FailureHandler& failed;
    std::function<NativeLocalizedStrings()> strings;
    // Applies the audio settings of a reply fetched for a recording.
    std::function<void(const ShortcutSettingsResponse&)> applyAudioSettings;
    // A shortcut operation holds the microphone.
    std::function<bool()> shortcutOperationRuns;
};

class DashboardRecorder : public std::enable_shared_from_this<DashboardRecorder> {
public:
    explicit DashboardRecorder(DashboardRecorderContext context) : context_(std::move(context)) {}
    DashboardRecorder(const DashboardRecorder&) = delete;
    DashboardRecorder& operator=(const DashboardRecorder&) = delete;

    // One command of the page, answered exactly once through `reply`.
    void handle(NativeAudioCommand command, WebAudioReply reply);
    // A recording is open: it holds the microphone.
    bool recording() const { return recording_.has_value(); }
    bool records(const std::string& operationID) const { return recording_ && recording_->operationID == operationID; }
    // An engine event for the open recording.
    void onEvent(const CoreEvent& event);
    // Ends the open recording, if any, telling the engine and the page.
    void abandon(const std::string& code, const std::string& message);
    void abandonAfterTransportFailure();
    // The application quits: the engine is told synchronously.
    void abandonForShutdown();

private:
    void begin(const std::string& operationID, WebAudioReply reply);
    void fetchSettings(const std::string& operationID, const std::shared_ptr<WebAudioReply>& reply);
    void settingsArrived(const std::string& operationID, const Result<ShortcutSettingsResponse>& settings,
                         WebAudioReply& reply);
    void end(const std::string& operationID, WebAudioReply reply);
    void endAnswered(const Status& result, WebAudioReply& reply) const;
    MicrophoneFeed::StreamLookup streamLookup(const std::string& operationID);
    void microphoneFailed(const std::string& operationID, const VoiceProcessingAudioCaptureError& error);
    MicrophoneFeed::AcknowledgementHandler onEndAcknowledged(const std::string& operationID);
    // Cancels the stream; a cancelled stream is the end of the recording.
    void cancelStream();
    json::Json errorReply(const NativeFailure& failure) const;

    DashboardRecorderContext context_;
    std::optional<DashboardRecording> recording_;
};

}  // namespace murmo
