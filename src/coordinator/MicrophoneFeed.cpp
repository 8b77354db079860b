#include "coordinator/MicrophoneFeed.h"

#include "input/NativeAudioRoute.h"
#include "platform/HUDSurface.h"
#include "runtime/TimingStage.h"

namespace murmo {

namespace {

CaptureFailureDetail inputDeviceUnavailable() {
    return {"input_device_unavailable",
            "The selected microphone is no longer available. Choose an available microphone or the system default."};
}

// The log's view of a capture error: its code, and the platform's error
// behind it where there is one.
struct CaptureErrorOrigin {
    std::string domain;
    long code = 0;
};

CaptureErrorOrigin originOf(const VoiceProcessingAudioCaptureError& error) {
    using Case = VoiceProcessingAudioCaptureError::Case;
    if (error.kind == Case::engineStartFailed || error.kind == Case::voiceProcessingUnavailable) {
        return {error.platformDomain, error.platformCode};
    }
    const auto asError = error.toError();
    return {asError.domain, asError.code};
}

Error recordingCancelled() {
    return Error("MurmoCapture", 0, "Recording was cancelled.", std::string("recording_cancelled"));
}

void completeWaiters(std::vector<MicrophoneStream::EndCompletion> waiters, const Status& result) {
    for (auto& waiter : waiters) waiter(result);
}

}  // namespace

MicrophoneFeed::MicrophoneFeed(MainLoop& loop, IdGenerator& ids, const Logger& log, MurmoCoreClient& client,
                               std::shared_ptr<AudioDevices> audioDevices,
                               std::shared_ptr<MicrophonePermission> permission,
                               std::shared_ptr<VoiceProcessingAudioCapture> capture, Refusal refusal)
    : loop_(loop),
      ids_(ids),
      log_(log),
      client_(client),
      audioDevices_(std::move(audioDevices)),
      permission_(std::move(permission)),
      capture_(std::move(capture)),
      refusal_(std::move(refusal)),
      chunkHandOff_(loop, kHUDFrameInterval) {}

std::expected<MicrophoneFeed::Started, NativeFailure> MicrophoneFeed::start(const std::string& operationID,
                                                                            const CoordinatorAudioSettings& settings,
                                                                            const StreamLookup& stream,
                                                                            FailureHandler failed) {
    if (auto refused = refusal_ ? refusal_() : std::nullopt) return std::unexpected(std::move(*refused));

    std::optional<AudioDeviceID> device;
    if (settings.configuredAudioDevice) {
        const auto& name = settings.configuredAudioDeviceName;
        if (!name || name->empty()) return std::unexpected(inputDeviceUnavailable());
        auto resolved = NativeAudioRoute::resolveInputDevice(*name, *audioDevices_);
        if (!resolved) return std::unexpected(resolved.error());
        device = *resolved;
    }

    // Voice processing only with the machine's own microphone and speakers
    // and no device chosen; raw capture is the fallback.
    std::vector<NativeAudioCaptureMode> candidates{NativeAudioCaptureMode::raw};
    if (settings.backgroundNoiseReductionEnabled && settings.backgroundNoiseReductionAvailable &&
        !settings.configuredAudioDevice &&
        NativeAudioRoute::defaultDeviceIsBuiltin(DefaultAudioDevice::input, *audioDevices_) &&
        NativeAudioRoute::defaultDeviceIsBuiltin(DefaultAudioDevice::output, *audioDevices_)) {
        candidates.insert(candidates.begin(), NativeAudioCaptureMode::voiceProcessed);
    }

    for (std::size_t index = 0; index < candidates.size(); ++index) {
        auto started = startMode(operationID, candidates[index], device, stream, failed);
        if (started) return started;
        // Another mode is tried only for a microphone the user allowed: a
        // refusal stays a refusal.
        const bool lastCandidate = index + 1 == candidates.size();
        if (lastCandidate || permission_->authorizationStatus() != MicrophoneAuthorizationStatus::authorized) {
            return started;
        }
    }
    return std::unexpected(CaptureFailureDetail{
        "audio_engine_unavailable", "The audio engine could not start. Check the selected microphone and try again."});
}

std::expected<MicrophoneFeed::Started, NativeFailure> MicrophoneFeed::startMode(const std::string& operationID,
                                                                                NativeAudioCaptureMode mode,
                                                                                std::optional<AudioDeviceID> device,
                                                                                const StreamLookup& stream,
                                                                                FailureHandler failed) {
    auto outcome = capture_->prepare(mode, device);
    if (outcome) {
        const auto generation = ids_.uuid();
        if (auto* live = stream()) live->started(generation);
        // Chunks arrive on the audio thread; each is sent from the main loop,
        // in order, and only while this run is still the holder's stream.
        auto stillCarried = [stream, generation] {
            const auto* live = stream();
            return live && live->carries(generation);
        };
        auto onChunk = [weak = weak_from_this(), handOff = chunkHandOff_.sender(), stillCarried](AudioChunk chunk) {
            handOff([weak, stillCarried, chunk = std::move(chunk)]() mutable {
                auto self = weak.lock();
                if (self && stillCarried()) self->client_.sendNativeAudio(std::move(chunk));
            });
        };
        auto onFailure = [weak = weak_from_this(), stillCarried,
                          failed = std::move(failed)](const VoiceProcessingAudioCaptureError& error) {
            if (weak.lock() && stillCarried()) failed(error);
        };
        outcome = capture_->start(std::move(onChunk), std::move(onFailure));
    }
    if (outcome) {
        client_.beginNativeAudio(operationID, *outcome);
        const std::string source =
            mode == NativeAudioCaptureMode::voiceProcessed ? "native_voice_processing" : "native_raw";
        log_.notice("Native microphone started source={} sample_rate={}", logPublic(source), logPublic(*outcome));
        return Started{source, *outcome};
    }

    const auto& error = outcome.error();
    capture_->reset();
    if (auto* live = stream()) live->startFailed();
    const auto origin = originOf(error);
    log_.error("Native audio start failed reason={} domain={} code={}", logPublic(error.code()),
               logPublic(origin.domain), logPublic(origin.code));
    return std::unexpected(error);
}

void MicrophoneFeed::end(const std::string& operationID, const StreamLookup& stream,
                         AcknowledgementHandler acknowledged, MicrophoneStream::EndCompletion completion) {
    auto* live = stream();
    if (!live || (!live->running() && !live->ending())) {
        if (completion) completion({});
        return;
    }
    const bool startsDraining = live->drain();
    if (completion) live->awaitEnd(std::move(completion));
    if (!startsDraining) return;
    capture_->stop();
    // The chunks handed over before the stop go out before the end.
    chunkHandOff_.runPending();
    loop_.post([weak = weak_from_this(), operationID, stream, acknowledged = std::move(acknowledged)]() mutable {
        if (auto self = weak.lock()) self->sendEnd(operationID, stream, std::move(acknowledged));
    });
}

void MicrophoneFeed::sendEnd(const std::string& operationID, const StreamLookup& stream,
                             AcknowledgementHandler acknowledged) {
    auto* live = stream();
    if (!live || !live->draining()) return;
    live->endSent();
    client_.endNativeAudio(operationID, false,
                           [weak = weak_from_this(), stream, acknowledged = std::move(acknowledged)](Status result) {
                               if (auto self = weak.lock()) self->endAcknowledged(result, stream, acknowledged);
                           });
}

void MicrophoneFeed::endAcknowledged(const Status& result, const StreamLookup& stream,
                                     const AcknowledgementHandler& acknowledged) const {
    auto* live = stream();
    if (!live || !live->awaitingEnd()) return;
    logTimingStage(log_, "audio_end_acknowledged", loop_.clock().now());
    completeWaiters(live->acknowledged(), result);
    if (acknowledged) acknowledged(result);
}

void MicrophoneFeed::cancel(const std::string& operationID, MicrophoneStream* stream) {
    const bool running = stream && stream->running();
    const bool open = running || (stream && stream->ending());
    if (running) capture_->stop();
    auto waiters = stream ? stream->cancel() : std::vector<MicrophoneStream::EndCompletion>{};
    if (open) client_.endNativeAudio(operationID, true);
    completeWaiters(std::move(waiters), std::unexpected(recordingCancelled()));
}

}  // namespace murmo
