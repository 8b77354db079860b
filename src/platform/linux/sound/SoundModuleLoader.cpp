#include "platform/linux/sound/SoundModuleLoader.h"

#include <dlfcn.h>

#include <string>
#include <system_error>

#include "platform/linux/sound/SoundModule.h"

namespace murmo {

namespace {

SoundGroup unavailableModule(const std::string& why) {
    return SoundGroup::unavailable(
        "sound (the microphone, audio devices, cues, speech): the sound module cannot be loaded (" + why + ")",
        "the sound module cannot be loaded");
}

}  // namespace

std::filesystem::path soundModuleBesideProgram() {
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    return (error ? std::filesystem::path() : program.parent_path()) / kSoundModuleFileName;
}

SoundGroup openSoundGroupWithModule(const std::filesystem::path& modulePath, MainLoop& loop) {
    // Never closed: the ports it makes run its code until the process ends.
    void* handle = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        return unavailableModule(why ? why : modulePath.string());
    }
    const auto entry = reinterpret_cast<SoundModuleEntry>(dlsym(handle, std::string(kSoundModuleEntryName).c_str()));
    const SoundModule* module = entry ? entry() : nullptr;
    if (!module || module->version != kSoundModuleVersion || !module->open) {
        return unavailableModule(modulePath.string() + ": not this build's sound module");
    }
    return module->open(loop);
}

SoundGroup openSoundGroupBesideProgram(MainLoop& loop) {
    return openSoundGroupWithModule(soundModuleBesideProgram(), loop);
}

}  // namespace murmo
