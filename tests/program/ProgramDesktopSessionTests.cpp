// The program as the session it runs in lets it be: a missing microphone's
// check opens the desktop's own sound settings, installed as a desktop entry;
// and a Wayland session, where the shortcut and typed keys reach X11
// applications only, reads as keys not allowed and says so once.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ProgramOnDesktop.h"
#include "support/PipedChild.h"

namespace murmo::testing {
namespace {

constexpr const char* kCheckMicrophone = "Check Microphone Permission";
constexpr std::string_view kWaylandLine =
    "murmo: a Wayland session: the shortcut and typed keys reach X11 applications only.";

using ProgramDesktopSessionTest = ProgramOnDesktop;

// The sound server of the test desktop lists its microphone no more (the
// monitors of its outputs are no microphones).
::testing::AssertionResult unplugMicrophone() {
    auto finished = runToEnd("pactl", "pactl",
                             {.arguments = {"unload-module", "module-remap-source"},
                              .input = PipedChild::Stream::discarded,
                              .errors = PipedChild::Stream::toOutput});
    if (!finished) return ::testing::AssertionFailure() << finished.error().message;
    if (finished->exitCode != 0) return ::testing::AssertionFailure() << "pactl: " << finished->output;
    return ::testing::AssertionSuccess();
}

TEST_F(ProgramDesktopSessionTest, TheMicrophonesCheckStartsTheDesktopsSoundSettingsWhenNoneIsListed) {
    ASSERT_TRUE(unplugMicrophone());
    // The desktop's sound page: an entry in the user's own data folder whose
    // program records that it started, and with what.
    TemporaryDirectory data;
    const auto started = data.path() / "started";
    const auto stub = data.writeFile("settings-page",
                                     "#!/bin/sh\necho \"started $*\" > '" + started.string() + ".part'\nmv '" +
                                         started.string() + ".part' '" + started.string() + "'\n",
                                     std::filesystem::perms::owner_all);
    data.writeFile("applications/gnome-sound-panel.desktop",
                   "[Desktop Entry]\nType=Application\nName=Sound\nExec=" + stub.string() + "\n");
    ASSERT_NO_FATAL_FAILURE(startProgram(nlohmann::json::object(), {"XDG_DATA_HOME=" + data.path().string()}));
    ASSERT_TRUE(tray().waitForStatusLine(std::string(ReadyProgram::kConnected) + "Mic !")) << console();

    std::string error;
    ASSERT_TRUE(tray().choose(kCheckMicrophone, &error)) << error;
    EXPECT_TRUE(pumpUntil([&] { return std::filesystem::exists(started); })) << "the sound settings never started\n"
                                                                             << console();
    EXPECT_EQ(fileContents(started), "started \n");
    quitThroughTray();
}

TEST_F(ProgramDesktopSessionTest, AWaylandSessionReadsKeysNotAllowedAndSaysWhyOnce) {
    const struct {
        const char* session;
        std::vector<std::string> environment;
        const char* keys;
        std::size_t lines;
    } rows[] = {
        {"X11", {"WAYLAND_DISPLAY", "XDG_SESSION_TYPE=x11"}, "Keys ✓", 0},
        {"Wayland", {"WAYLAND_DISPLAY=wayland-0", "XDG_SESSION_TYPE=wayland"}, "Keys !", 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.session);
        // Each run is a program of its own, started and quit.
        ASSERT_NO_FATAL_FAILURE(startProgram(nlohmann::json::object(), row.environment));
        const auto line = tray().statusLine();
        ASSERT_TRUE(line) << console();
        EXPECT_TRUE(line->ends_with(row.keys)) << *line;
        EXPECT_NE(line->find("Accessibility ✓"), std::string::npos) << "accessibility keeps its own row: " << *line;
        EXPECT_EQ(consoleLinesWith(kWaylandLine), row.lines) << console();
        quitThroughTray();
    }
}

}  // namespace
}  // namespace murmo::testing
