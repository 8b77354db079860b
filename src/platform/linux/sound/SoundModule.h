#pragma once

// The sound group as a module of its own: libmurmo-sound.so, beside the
// program, holds the PulseAudio and espeak-ng backends and everything that
// links their libraries (a score of them with the sound file codecs), so
// the program's start does not load them before its window; the desktop
// loads the module on the thread that opens the sound group
// (SoundModuleLoader). The module hands out one table of functions, found by
// name; the program and the module come from the same build, and the table's
// version guards against any other pairing.

#include <string_view>

#include "platform/linux/sound/SoundGroup.h"

namespace murmo {

struct SoundModule {
    int version = 0;
    SoundGroupOpener open = nullptr;
};

inline constexpr int kSoundModuleVersion = 1;
inline constexpr std::string_view kSoundModuleFileName = "libmurmo-sound.so";
// The module's one exported function: `const SoundModule* murmo_sound_module()`.
inline constexpr std::string_view kSoundModuleEntryName = "murmo_sound_module";
using SoundModuleEntry = const SoundModule* (*)();

}  // namespace murmo
