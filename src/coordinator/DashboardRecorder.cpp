#include "coordinator/DashboardRecorder.h"

#include "coordinator/CoreEventReading.h"

namespace murmo {

namespace {

const CaptureFailureDetail kRecordingBusy{"recording_busy",
                                          "Another recording is active or finishing. Please wait, or cancel it first."};
const CaptureFailureDetail kRecordingCancelled{"recording_cancelled", "Recording was cancelled."};
const CaptureFailureDetail kSettingsUnavailable{"audio_settings_unavailable",
                                                "The local audio service did not respond. Please try again."};

json::Json ended() { return json::Json{{"ended", true}}; }

}  // namespace

void DashboardRecorder::handle(NativeAudioCommand command, WebAudioReply reply) {
    switch (command.action) {
        case NativeAudioCommand::Action::begin: begin(command.operationID, std::move(reply)); return;
        case NativeAudioCommand::Action::end: end(command.operationID, std::move(reply)); return;
        case NativeAudioCommand::Action::cancel:
            // As for an end: the page cancels its own recording, never a
            // dictation.
            if (records(command.operationID)) cancelStream();
            reply.answer(ended());
            return;
    }
}

json::Json DashboardRecorder::errorReply(const NativeFailure& failure) const {
    return audioErrorReply(failure, context_.strings());
}

void DashboardRecorder::begin(const std::string& operationID, WebAudioReply reply) {
    if (recording_ || context_.shortcutOperationRuns()) {
        reply.answer(errorReply(kRecordingBusy));
        return;
    }
    // The claim follows the busy test with no wait between them, so two
    // begins can never both take the microphone.
    recording_.emplace(DashboardRecording{.operationID = operationID, .stream = {}});
    auto pending = std::make_shared<WebAudioReply>(std::move(reply));
    if (context_.microphonePermission.authorizationStatus() != MicrophoneAuthorizationStatus::notDetermined) {
        fetchSettings(operationID, pending);
        return;
    }
    // The answer is not looked at: a refusal shows when the capture starts.
    std::weak_ptr<DashboardRecorder> weak = weak_from_this();
    MainLoop* loop = &context_.loop;
    // The answer comes on a thread of the system's; the reply moves on to the
    // main loop with it, so the last hold on it, and any answer, stay there.
    context_.microphonePermission.requestAccess([weak, loop, operationID, pending = std::move(pending)](bool) mutable {
        loop->post([weak, operationID, pending = std::move(pending)] {
            if (auto self = weak.lock()) self->fetchSettings(operationID, pending);
        });
    });
}

void DashboardRecorder::fetchSettings(const std::string& operationID, const std::shared_ptr<WebAudioReply>& reply) {
    if (!records(operationID)) {
        reply->answer(errorReply(kRecordingCancelled));
        return;
    }
    std::weak_ptr<DashboardRecorder> weak = weak_from_this();
    context_.client.fetchShortcutSettings([weak, operationID, reply](Result<ShortcutSettingsResponse> settings) {
        if (auto self = weak.lock()) self->settingsArrived(operationID, settings, *reply);
    });
}

void DashboardRecorder::settingsArrived(const std::string& operationID,
                                        const Result<ShortcutSettingsResponse>& settings, WebAudioReply& reply) {
    if (!records(operationID)) {
        reply.answer(errorReply(kRecordingCancelled));
        return;
    }
    if (!settings) {
        recording_.reset();
        reply.answer(errorReply(kSettingsUnavailable));
        return;
    }
    context_.applyAudioSettings(*settings);
    std::weak_ptr<DashboardRecorder> weak = weak_from_this();
    auto capture = context_.microphone.start(operationID, context_.audioSettings, streamLookup(operationID),
                                             [weak, operationID](const VoiceProcessingAudioCaptureError& error) {
                                                 if (auto self = weak.lock())
                                                     self->microphoneFailed(operationID, error);
                                             });
    if (!capture) {
        cancelStream();
        reply.answer(errorReply(capture.error()));
        return;
    }
    reply.answer(
        json::Json{{"enabled", true}, {"audio_source", capture->audioSource}, {"sample_rate", capture->sampleRate}});
}

MicrophoneFeed::StreamLookup DashboardRecorder::streamLookup(const std::string& operationID) {
    return [weak = weak_from_this(), operationID]() -> MicrophoneStream* {
        auto self = weak.lock();
        return self && self->records(operationID) ? &self->recording_->stream : nullptr;
    };
}

void DashboardRecorder::microphoneFailed(const std::string& operationID,
                                         const VoiceProcessingAudioCaptureError& error) {
    cancelStream();
    context_.client.cancelDictation(operationID);
    if (context_.failed) {
        context_.failed(operationID, std::string(error.code()), localizedNativeError(error, context_.strings()));
    }
}

void DashboardRecorder::end(const std::string& operationID, WebAudioReply reply) {
    // Only the dashboard's own recording is the page's to end: a stream of a
    // shortcut dictation is never cut by a page naming its id.
    if (!records(operationID)) {
        reply.answer(ended());
        return;
    }
    const auto& stream = recording_->stream;
    if (!stream.running() && !stream.ending()) {
        recording_.reset();
        reply.answer(ended());
        return;
    }
    auto pending = std::make_shared<WebAudioReply>(std::move(reply));
    std::weak_ptr<DashboardRecorder> weak = weak_from_this();
    context_.microphone.end(operationID, streamLookup(operationID), onEndAcknowledged(operationID),
                            [weak, pending](Status result) {
                                if (auto self = weak.lock()) self->endAnswered(result, *pending);
                            });
}

void DashboardRecorder::endAnswered(const Status& result, WebAudioReply& reply) const {
    if (result) {
        reply.answer(ended());
    } else if (result.error().reason == kRecordingCancelled.code) {
        reply.answer(errorReply(kRecordingCancelled));
    } else {
        reply.answer(errorReply(CaptureFailureDetail{"audio_engine_unavailable", result.error().message}));
    }
}

MicrophoneFeed::AcknowledgementHandler DashboardRecorder::onEndAcknowledged(const std::string& operationID) {
    // An end the engine did not take leaves the recording unusable.
    return [weak = weak_from_this(), operationID](const Status& result) {
        auto self = weak.lock();
        if (self && !result && self->records(operationID)) self->abandonAfterTransportFailure();
    };
}

void DashboardRecorder::cancelStream() {
    if (!recording_) return;
    const auto operationID = recording_->operationID;
    auto stream = std::move(recording_->stream);
    recording_.reset();
    context_.microphone.cancel(operationID, &stream);
}

void DashboardRecorder::abandon(const std::string& code, const std::string& message) {
    if (!recording_) return;
    const auto operationID = recording_->operationID;
    cancelStream();
    context_.client.cancelDictation(operationID);
    if (context_.failed) context_.failed(operationID, code, message);
}

void DashboardRecorder::abandonAfterTransportFailure() {
    abandon("audio_transport_interrupted", "The local audio connection was interrupted. Start a new recording.");
}

void DashboardRecorder::abandonForShutdown() {
    if (!recording_) return;
    const auto operationID = recording_->operationID;
    cancelStream();
    context_.client.cancelDictationSynchronously(operationID);
}

void DashboardRecorder::onEvent(const CoreEvent& event) {
    if (!recording_ || event.operationID != recording_->operationID) return;
    const auto operationID = recording_->operationID;
    if (isType(event, "dictation.state_changed", "state")) {
        if (stringFieldIs(event.data, "phase", "processing")) {
            context_.microphone.end(operationID, streamLookup(operationID), onEndAcknowledged(operationID));
        } else if (stringFieldIs(event.data, "phase", "idle")) {
            cancelStream();
        }
    } else if (event.type == "error" || isType(event, "dictation.final", "final")) {
        cancelStream();
    }
}

}  // namespace murmo
