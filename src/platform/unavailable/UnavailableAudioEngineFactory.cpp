#include "platform/unavailable/UnavailableAudioEngineFactory.h"

namespace murmo {

std::shared_ptr<AudioEngine> UnavailableAudioEngineFactory::makeEngine() { return nullptr; }

}  // namespace murmo
