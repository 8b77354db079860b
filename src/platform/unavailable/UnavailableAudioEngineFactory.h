#pragma once

// Microphone audio engines of a desktop without a sound server: none is ever
// made, so capture fails to prepare (the engine is unavailable) instead of
// recording silence.

#include "platform/AudioEngine.h"

namespace murmo {

class UnavailableAudioEngineFactory final : public AudioEngineFactory {
public:
    // Always null.
    std::shared_ptr<AudioEngine> makeEngine() override;
};

}  // namespace murmo
