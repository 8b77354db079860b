// The operation's microphone stream: started at the press, ended at the
// release (its end acknowledged before the release request goes out), and
// cancelled with the operation.

#include "coordinator/ShortcutOperationRun.h"

namespace murmo {

MicrophoneFeed::StreamLookup ShortcutOperationRun::streamLookup() {
    return [weak = weak_from_this()]() -> MicrophoneStream* {
        auto self = weak.lock();
        return self && !self->ended() ? &self->operation_->stream : nullptr;
    };
}

std::expected<MicrophoneFeed::Started, NativeFailure> ShortcutOperationRun::startMicrophone() {
    return context_.microphone.start(operationID_, context_.audioSettings, streamLookup(),
                                     whileRunning(&ShortcutOperationRun::microphoneFailed));
}

void ShortcutOperationRun::microphoneFailed(const VoiceProcessingAudioCaptureError& error) {
    finishSound(DictationFeedbackTerminalOutcome::error);
    context_.hud.showError();
    requestCancelForFailure(localizedNativeError(error, strings()));
}

void ShortcutOperationRun::endMicrophone() {
    context_.microphone.end(operationID_, streamLookup(),
                            whileRunning(&ShortcutOperationRun::microphoneEndAcknowledged));
}

void ShortcutOperationRun::cancelMicrophone() { context_.microphone.cancel(operationID_, &operation_->stream); }

void ShortcutOperationRun::microphoneEndAcknowledged(const Status& result) {
    if (!result) {
        onAudioTransportFailure(result.error().message);
        return;
    }
    sendTerminalIfReady();
}

}  // namespace murmo
