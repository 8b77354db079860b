// A sound module that cannot be loaded leaves the sound group unavailable,
// saying why in its one line: no port is made, so nothing of sound is granted
// or claimed.

#include "platform/linux/sound/SoundModuleLoader.h"

#include <dlfcn.h>
#include <glib.h>

#include <gtest/gtest.h>

#include "runtime/ManualLoop.h"
#include "support/TemporaryDirectory.h"

namespace murmo {
namespace {

// A shared object that is surely there and is no sound module: the one GLib
// was loaded from.
std::filesystem::path someOtherSharedObject() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&g_main_context_default), &info) || !info.dli_fname) return {};
    return info.dli_fname;
}

TEST(SoundModuleLoaderTest, AModuleThatCannotBeLoadedLeavesSoundUnavailableAndSaysWhy) {
    testing::TemporaryDirectory folder;
    const struct {
        const char* what;
        std::filesystem::path module;
        const char* why;
    } rows[] = {
        {"missing", folder.path() / "libmurmo-sound.so", "No such file"},
        {"not a shared object", folder.writeFile("libmurmo-sound.so.txt", "not ELF"), "libmurmo-sound.so.txt"},
        {"without the entry", someOtherSharedObject(), "not this build's sound module"},
    };
    ManualLoop loop;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto group = openSoundGroupWithModule(row.module, loop);
        EXPECT_FALSE(group.opened());
        EXPECT_FALSE(group.audioEngines || group.audioDevices || group.microphonePermission || group.cuePlayers);
        ASSERT_EQ(group.missing.size(), 1u);
        EXPECT_TRUE(group.missing.front().starts_with(
            "sound (the microphone, audio devices, cues, speech): the sound module cannot be loaded ("))
            << group.missing.front();
        EXPECT_NE(group.missing.front().find(row.why), std::string::npos) << group.missing.front();
        EXPECT_FALSE(group.whyUnavailable.empty());
    }
}

}  // namespace
}  // namespace murmo
