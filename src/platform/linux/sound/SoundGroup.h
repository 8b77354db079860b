#pragma once

// The desktop's sound group: the microphone's audio engine, the audio
// devices, the microphone's permission, cues and speech, on the sound server
// (PulseAudio) and espeak-ng, all or none. Its code and the libraries it
// links live in a module of their own (SoundModule.h), so the program's start
// does not load them before its window maps; tests and benchmarks link the
// same code and call openSoundGroup directly.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/AudioDevices.h"
#include "platform/AudioEngine.h"
#include "platform/CuePlayer.h"
#include "platform/MicrophonePermission.h"
#include "platform/SpeechSynthesizer.h"
#include "runtime/MainLoop.h"

namespace murmo {

struct SoundGroup {
    // Every port once the group opened; all null when it did not.
    std::shared_ptr<AudioEngineFactory> audioEngines;
    std::shared_ptr<AudioDevices> audioDevices;
    std::shared_ptr<MicrophonePermission> microphonePermission;
    std::shared_ptr<CuePlayerFactory> cuePlayers;
    std::unique_ptr<SpeechSynthesizer> speech;
    // One line per part that did not open, for the desktop's missing
    // capabilities.
    std::vector<std::string> missing;
    // Why sound is unavailable, for the cue and speech notices; empty once
    // it opened.
    std::string whyUnavailable;

    bool opened() const { return speech != nullptr; }

    // A group that did not open: its one line and the reason.
    static SoundGroup unavailable(std::string missingLine, std::string why) {
        SoundGroup group;
        group.missing.push_back(std::move(missingLine));
        group.whyUnavailable = std::move(why);
        return group;
    }
};

// What opens the group: openSoundGroup linked in, or the module's.
using SoundGroupOpener = SoundGroup (*)(MainLoop& loop);

// Opens the group on the user's sound server (PULSE_SERVER or the user's
// own). Any thread: nothing of it touches the loop while it opens; speech
// keeps `loop` and posts to it once an utterance ends.
SoundGroup openSoundGroup(MainLoop& loop);

}  // namespace murmo
