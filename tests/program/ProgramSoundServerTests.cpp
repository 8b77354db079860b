// The user's sound server stops and starts again while the program runs:
// meanwhile the status line says the microphone is missing and a held
// shortcut fails at once with the capture's error; once the server is back
// on its socket, the status line says so and the next hold records and
// delivers, with no restart of the program.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "ProgramOnDesktop.h"

namespace murmo::testing {
namespace {

constexpr char kSentence[] = "Merhaba dünya, çok güzel — 3 ½ €.";

using ProgramSoundServerTest = ProgramOnDesktop;

TEST_F(ProgramSoundServerTest, AHoldFailsAtOnceWhileTheServerIsGoneAndRecordsOnceItIsBack) {
    auto* server = ownSoundServer();
    ASSERT_TRUE(server);
    ASSERT_NO_FATAL_FAILURE(startProgram({{"final_text", kSentence}}, {server->environmentEntry()}));
    auto app = openUsersApplication(GtkTestWidget::entry);
    ASSERT_TRUE(app);
    const auto statusLineSays = [&](std::string_view mark) {
        const auto menu = tray().waitForMenu([&](const std::vector<TrayMenuEntry>& entries) {
            return !entries.empty() && entries.front().label.find(mark) != std::string::npos;
        });
        return ::testing::AssertionResult(menu.has_value())
               << "the status line still says " << tray().statusLine().value_or("<none>");
    };
    ASSERT_TRUE(statusLineSays("Mic ✓"));

    ASSERT_TRUE(server->stop());
    EXPECT_TRUE(statusLineSays("Mic !"));
    holdShortcut();
    EXPECT_TRUE(waitForConsoleLines("Native audio start failed reason=microphone_permission_restricted", 1));
    releaseShortcut();

    ASSERT_TRUE(server->restart());
    EXPECT_TRUE(statusLineSays("Mic ✓"));
    const auto started = consoleLinesWith(ReadyProgram::kCapturedTarget);
    holdShortcut();
    ASSERT_TRUE(waitForDictationStarts(started + 1));
    releaseShortcut();
    EXPECT_TRUE(waitForFieldText(*app, GtkTestWidget::entry, kSentence));
    EXPECT_EQ(consoleLinesWith("Native audio start failed"), 1u) << console();

    quitThroughTray();
}

}  // namespace
}  // namespace murmo::testing
