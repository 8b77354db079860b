// The entry of libmurmo-sound.so: the table the program finds by name.

#include "platform/linux/sound/SoundModule.h"

namespace {

constexpr murmo::SoundModule kModule{
    .version = murmo::kSoundModuleVersion,
    .open = &murmo::openSoundGroup,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const murmo::SoundModule* murmo_sound_module() { return &kModule; }
