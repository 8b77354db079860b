// The microphone's stream to the engine for the operation or the dashboard
// recording that holds it: the start with its voice-processing then raw
// candidates, the chunks of the current run, and the end, sent after the
// chunks already handed over or at once when cancelled.

#include "coordinator/DesktopCoordinator.h"
#include "input/NativeAudioRoute.h"
#include "runtime/TimingStage.h"

namespace murmo {

namespace {

CaptureFailureDetail settingsLoading() {
    return {"audio_settings_loading", "Audio settings are still loading. Please try again."};
}

CaptureFailureDetail audioServiceUnavailable() {
    return {"audio_service_unavailable",
            "Dorvex is paused or its local audio service is not ready. Resume Dorvex and try again."};
}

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

MicrophoneStream* DesktopCoordinator::streamOf(const std::string& operationID) {
    if (auto* operation = currentOperation(operationID)) return &operation->stream;
    if (dashboardRecordingIs(operationID)) return &dashboardRecording()->stream;
    return nullptr;
}

std::expected<DesktopCoordinator::NativeCaptureStart, NativeFailure> DesktopCoordinator::startNativeCapture(
    const std::string& operationID) {
    if (!audioSettingsReady_) return std::unexpected(settingsLoading());
    if (!connected_ || shuttingDown_ || paused_) return std::unexpected(audioServiceUnavailable());

    std::optional<AudioDeviceID> device;
    if (audioSettings_.configuredAudioDevice) {
        const auto& name = audioSettings_.configuredAudioDeviceName;
        if (!name || name->empty()) return std::unexpected(inputDeviceUnavailable());
        auto resolved = NativeAudioRoute::resolveInputDevice(*name, *ports_.audioDevices);
        if (!resolved) return std::unexpected(resolved.error());
        device = *resolved;
    }

    // Voice processing only with the machine's own microphone and speakers
    // and no device chosen; raw capture is the fallback.
    std::vector<NativeAudioCaptureMode> candidates{NativeAudioCaptureMode::raw};
    if (audioSettings_.backgroundNoiseReductionEnabled && audioSettings_.backgroundNoiseReductionAvailable &&
        !audioSettings_.configuredAudioDevice &&
        NativeAudioRoute::defaultDeviceIsBuiltin(DefaultAudioDevice::input, *ports_.audioDevices) &&
        NativeAudioRoute::defaultDeviceIsBuiltin(DefaultAudioDevice::output, *ports_.audioDevices)) {
        candidates.insert(candidates.begin(), NativeAudioCaptureMode::voiceProcessed);
    }

    for (std::size_t index = 0; index < candidates.size(); ++index) {
        auto started = startNativeCaptureMode(operationID, candidates[index], device);
        if (started) return started;
        // Another mode is tried only for a microphone the user allowed: a
        // refusal stays a refusal.
        const bool lastCandidate = index + 1 == candidates.size();
        if (lastCandidate ||
            ports_.microphonePermission->authorizationStatus() != MicrophoneAuthorizationStatus::authorized) {
            return started;
        }
    }
    return std::unexpected(CaptureFailureDetail{
        "audio_engine_unavailable", "The audio engine could not start. Check the selected microphone and try again."});
}

std::expected<DesktopCoordinator::NativeCaptureStart, NativeFailure> DesktopCoordinator::startNativeCaptureMode(
    const std::string& operationID, NativeAudioCaptureMode mode, std::optional<AudioDeviceID> device) {
    auto outcome = voiceProcessingCapture_->prepare(mode, device);
    if (outcome) {
        const auto generation = ports_.ids.uuid();
        if (auto* stream = streamOf(operationID)) stream->started(generation);
        std::weak_ptr<DesktopCoordinator> weak = weak_from_this();
        // Chunks arrive on the audio thread; each is sent from the main loop,
        // in order, and only while this run is still the operation's stream.
        auto onChunk = [weak, handOff = chunkHandOff_.sender(), operationID, generation](AudioChunk chunk) {
            handOff([weak, operationID, generation, chunk = std::move(chunk)]() mutable {
                auto self = weak.lock();
                if (self && self->streamCarries(operationID, generation)) {
                    self->client_->sendNativeAudio(std::move(chunk));
                }
            });
        };
        auto onFailure = [weak, operationID, generation](const VoiceProcessingAudioCaptureError& error) {
            auto self = weak.lock();
            if (self && self->streamCarries(operationID, generation)) self->nativeCaptureFailed(operationID, error);
        };
        outcome = voiceProcessingCapture_->start(std::move(onChunk), std::move(onFailure));
    }
    if (outcome) {
        client_->beginNativeAudio(operationID, *outcome);
        const std::string source =
            mode == NativeAudioCaptureMode::voiceProcessed ? "native_voice_processing" : "native_raw";
        deliveryLog_.notice("Native microphone started source={} sample_rate={}", logPublic(source),
                            logPublic(*outcome));
        return NativeCaptureStart{source, *outcome};
    }

    const auto& error = outcome.error();
    voiceProcessingCapture_->reset();
    if (auto* stream = streamOf(operationID)) stream->startFailed();
    const auto origin = originOf(error);
    deliveryLog_.error("Native audio start failed reason={} domain={} code={}", logPublic(error.code()),
                       logPublic(origin.domain), logPublic(origin.code));
    return std::unexpected(error);
}

bool DesktopCoordinator::streamCarries(const std::string& operationID, const std::string& generation) {
    const auto* stream = streamOf(operationID);
    return stream && stream->carries(generation);
}

void DesktopCoordinator::finishNativeAudio(const std::string& operationID, bool cancelled,
                                           MicrophoneStream::EndCompletion completion) {
    auto* stream = streamOf(operationID);
    if (cancelled) {
        cancelNativeAudio(operationID, stream);
        if (completion) completion({});
        return;
    }
    if (!stream || (!stream->running() && !stream->ending())) {
        if (completion) completion({});
        return;
    }
    const bool startsDraining = stream->drain();
    if (completion) stream->awaitEnd(std::move(completion));
    if (!startsDraining) return;
    voiceProcessingCapture_->stop();
    // The chunks handed over before the stop go out before the end.
    chunkHandOff_.runPending();
    std::weak_ptr<DesktopCoordinator> weak = weak_from_this();
    ports_.loop.post([weak, operationID] {
        if (auto self = weak.lock()) self->endNativeAudioNormally(operationID);
    });
}

void DesktopCoordinator::cancelNativeAudio(const std::string& operationID, MicrophoneStream* stream) {
    const bool running = stream && stream->running();
    const bool open = running || (stream && stream->ending());
    if (running) voiceProcessingCapture_->stop();
    auto waiters = stream ? stream->cancel() : std::vector<MicrophoneStream::EndCompletion>{};
    // A cancelled stream is the end of the dashboard's recording.
    if (dashboardRecordingIs(operationID)) clearDashboardRecording();
    if (open) client_->endNativeAudio(operationID, true);
    completeWaiters(std::move(waiters), std::unexpected(recordingCancelled()));
}

void DesktopCoordinator::endNativeAudioNormally(const std::string& operationID) {
    auto* stream = streamOf(operationID);
    if (!stream || !stream->draining()) return;
    stream->endSent();
    std::weak_ptr<DesktopCoordinator> weak = weak_from_this();
    client_->endNativeAudio(operationID, false, [weak, operationID](Status result) {
        if (auto self = weak.lock()) self->nativeAudioEndAcknowledged(operationID, result);
    });
}

void DesktopCoordinator::nativeAudioEndAcknowledged(const std::string& operationID, const Status& result) {
    auto* stream = streamOf(operationID);
    if (!stream || !stream->awaitingEnd()) return;
    logTimingStage(deliveryLog_, "audio_end_acknowledged", now());
    completeWaiters(stream->acknowledged(), result);
    if (!result && dashboardRecordingIs(operationID)) {
        abandonDashboardRecordingAfterTransportFailure();
        return;
    }
    if (!isCurrentOperation(operationID)) return;
    if (!result) {
        nativeAudioTransportFailed(operationID, result.error().message);
        return;
    }
    sendTerminalIfReady();
}

}  // namespace murmo
