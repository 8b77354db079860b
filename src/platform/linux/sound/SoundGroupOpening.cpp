#include <chrono>

#include "platform/linux/espeak/EspeakSpeechSynthesizer.h"
#include "platform/linux/pulse/PulseAudioContext.h"
#include "platform/linux/pulse/PulseAudioCuePlayerFactory.h"
#include "platform/linux/pulse/PulseAudioDevices.h"
#include "platform/linux/pulse/PulseAudioEngineFactory.h"
#include "platform/linux/pulse/PulseAudioPlaybackTarget.h"
#include "platform/linux/pulse/PulseMicrophonePermission.h"
#include "platform/linux/sound/SoundGroup.h"

namespace murmo {

namespace {

// How long opening the desktop may wait for the sound server.
constexpr Duration kSoundServerConnectTimeout = std::chrono::seconds(2);

}  // namespace

SoundGroup openSoundGroup(MainLoop& loop) {
    auto server = PulseAudioContext::connect("Murmo", kSoundServerConnectTimeout);
    if (!server) {
        return SoundGroup::unavailable("sound (the microphone, audio devices, cues, speech): " + server.error().message,
                                       "no sound server (" + server.error().message + ")");
    }
    auto devices = PulseAudioDevices::create(*server, kSoundServerConnectTimeout);
    if (!devices) {
        return SoundGroup::unavailable("sound (audio devices): " + devices.error().message,
                                       "the sound server's devices cannot be read");
    }
    const auto playbackTarget = std::make_shared<PulseAudioPlaybackTarget>();
    auto speech = EspeakSpeechSynthesizer::create(loop, *server, playbackTarget);
    if (!speech) {
        return SoundGroup::unavailable("sound (speech): " + speech.error().message, "speech cannot be opened");
    }
    SoundGroup group;
    group.audioEngines = std::make_shared<PulseAudioEngineFactory>(*server, playbackTarget);
    group.audioDevices = *devices;
    group.microphonePermission = std::make_shared<PulseMicrophonePermission>(loop, *devices, *devices);
    group.cuePlayers = std::make_shared<PulseAudioCuePlayerFactory>(*server, playbackTarget);
    group.speech = std::move(*speech);
    return group;
}

}  // namespace murmo
