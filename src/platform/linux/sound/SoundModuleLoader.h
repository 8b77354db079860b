#pragma once

// Opens the sound group through its module (SoundModule.h): loads the module
// (it stays loaded for the life of the process: the ports it makes are its
// code) and opens the group with it. Any thread; meant for the one that opens
// the sound group, so loading its libraries takes nothing from the main
// thread's start.
//
// A module that cannot be loaded (missing, unreadable, without the entry or of
// another version) leaves the group unavailable, saying why in its one
// missing line: nothing of sound is granted or claimed.

#include <filesystem>

#include "platform/linux/sound/SoundGroup.h"
#include "runtime/MainLoop.h"

namespace murmo {

// The module of the program's own build: beside the running executable.
std::filesystem::path soundModuleBesideProgram();

// The group opened by the module at `modulePath`.
SoundGroup openSoundGroupWithModule(const std::filesystem::path& modulePath, MainLoop& loop);

// The group opened by the module beside the program: the program's opener.
SoundGroup openSoundGroupBesideProgram(MainLoop& loop);

}  // namespace murmo
