#pragma once

// The application's one microphone, streamed to the engine for whoever holds
// it (a shortcut operation or the dashboard page's recording): the start with
// its voice-processing then raw candidates, the chunks of the current run,
// and the end, sent after the chunks already handed over or at once when
// cancelled. The holder keeps its MicrophoneStream and says where it is
// through a lookup, so a chunk, a failure or an acknowledgement that comes
// once the holder is gone finds nothing and does nothing.
//
// Main thread only; the capture's chunks and failures are brought there.
// Held in a shared_ptr: what it hands to the capture, the loop and the client
// holds it weakly and does nothing once it is gone.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "coordinator/CoordinatorFailureText.h"
#include "coordinator/CoordinatorSettings.h"
#include "coordinator/MicrophoneStream.h"
#include "engine/MurmoCoreClient.h"
#include "input/VoiceProcessingAudioCapture.h"
#include "platform/AudioDevices.h"
#include "platform/MicrophonePermission.h"
#include "runtime/FrameAlignedHandOff.h"
#include "runtime/Ids.h"
#include "runtime/Logger.h"
#include "runtime/MainLoop.h"

namespace murmo {

class MicrophoneFeed : public std::enable_shared_from_this<MicrophoneFeed> {
public:
    struct Started {
        std::string audioSource;
        int sampleRate = 0;
    };
    // Why no stream may start now, or nothing.
    using Refusal = std::function<std::optional<NativeFailure>()>;
    // The holder's stream while the holder lives, else null. Asked on the
    // main thread; the pointer is used before control returns to the loop.
    using StreamLookup = std::function<MicrophoneStream*()>;
    using FailureHandler = std::function<void(const VoiceProcessingAudioCaptureError&)>;
    using AcknowledgementHandler = std::function<void(const Status&)>;

    MicrophoneFeed(MainLoop& loop, IdGenerator& ids, const Logger& log, MurmoCoreClient& client,
                   std::shared_ptr<AudioDevices> audioDevices, std::shared_ptr<MicrophonePermission> permission,
                   std::shared_ptr<VoiceProcessingAudioCapture> capture, Refusal refusal);
    MicrophoneFeed(const MicrophoneFeed&) = delete;
    MicrophoneFeed& operator=(const MicrophoneFeed&) = delete;

    // Starts the microphone for `operationID` and puts the holder's stream
    // live: voice-processed first where the settings and the route allow,
    // raw otherwise. `failed` hears a later failure of this run, only while
    // the stream still carries it.
    std::expected<Started, NativeFailure> start(const std::string& operationID,
                                                const CoordinatorAudioSettings& settings, const StreamLookup& stream,
                                                FailureHandler failed);

    // Ends the stream normally: the microphone stops, the chunks it handed
    // over go out, then the end. `completion` waits for the end's
    // acknowledgement (at once when nothing runs); `acknowledged` hears it
    // after the waiters, when this call began the end.
    void end(const std::string& operationID, const StreamLookup& stream, AcknowledgementHandler acknowledged,
             MicrophoneStream::EndCompletion completion = {});
    // Ends the stream at once; the waiters hear that the recording was
    // cancelled. A null stream only completes nothing.
    void cancel(const std::string& operationID, MicrophoneStream* stream);

private:
    std::expected<Started, NativeFailure> startMode(const std::string& operationID, NativeAudioCaptureMode mode,
                                                    std::optional<AudioDeviceID> device, const StreamLookup& stream,
                                                    FailureHandler failed);
    void sendEnd(const std::string& operationID, const StreamLookup& stream, AcknowledgementHandler acknowledged);
    void endAcknowledged(const Status& result, const StreamLookup& stream,
                         const AcknowledgementHandler& acknowledged) const;

    MainLoop& loop_;
    IdGenerator& ids_;
    const Logger& log_;
    MurmoCoreClient& client_;
    std::shared_ptr<AudioDevices> audioDevices_;
    std::shared_ptr<MicrophonePermission> permission_;
    std::shared_ptr<VoiceProcessingAudioCapture> capture_;
    Refusal refusal_;
    // The microphone's chunks reach the main thread on the HUD's frames,
    // which a recording draws anyway, not each with a wake-up of its own.
    FrameAlignedHandOff chunkHandOff_;
};

}  // namespace murmo
