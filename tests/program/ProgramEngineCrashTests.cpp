// The engine dies in the middle of a dictation: the user sees the failure
// on the HUD and the engine offline in the status menu, nothing reaches
// their field, and the program stays up until they quit it. The program
// does not start the engine again by itself: it stays offline, paused,
// until it is started anew. The shortcut's key, held when the engine died,
// stays the program's until the user lets it go: its release reaches the
// application no more than its press did.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>

#include "ProgramOnDesktop.h"
#include "hud/HUDMetrics.h"
#include "support/linux/OwnAccessibleTree.h"
#include "support/linux/XKeycodes.h"

namespace murmo::testing {
namespace {

constexpr char kSentence[] = "Merhaba dünya, çok güzel — 3 ½ €.";

// The error's capsule, wider than any panel a dictation shows on the way.
bool asWideAsTheError(const X11PixelRect& panel) {
    return hudPixelsPerPoint(panel, HUDLayoutMetrics::errorWidth).has_value();
}

using ProgramEngineCrashTest = ProgramOnDesktop;

TEST_F(ProgramEngineCrashTest, ADictationWhoseEngineDiesShowsTheFailureTypesNothingAndTheProgramQuitsCleanly) {
    ASSERT_NO_FATAL_FAILURE(startProgram({{"final_text", kSentence}, {"crash_after_dictations", 1}}));
    auto app = openUsersApplication(GtkTestWidget::entry);
    ASSERT_TRUE(app);
    ASSERT_NO_FATAL_FAILURE(rememberScreen());

    holdShortcut();
    ASSERT_TRUE(waitForDictationStarts(1));
    releaseShortcut();

    // First, as the error shows for a few seconds only.
    EXPECT_TRUE(waitForHUDOnScreen(asWideAsTheError)) << "the HUD never showed the failure";
    const auto status = tray().waitForStatusLine("Core offline");
    EXPECT_TRUE(status) << "the status line still says " << tray().statusLine().value_or("<none>") << "\n" << console();
    EXPECT_EQ(consoleLinesWith("Core exited"), 1u) << console();
    EXPECT_EQ(app->read(GtkTestWidget::entry).value_or("?"), "") << "the words were typed after all";
    EXPECT_FALSE(program().exitCode().has_value()) << "the program ended with its engine\n" << console();

    quitThroughTray();
}

TEST_F(ProgramEngineCrashTest, TheKeyHeldWhenTheEngineDiesNeverReachesTheApplication) {
    ASSERT_NO_FATAL_FAILURE(startProgram({{"final_text", kSentence}}));
    auto app = openUsersApplication(GtkTestWidget::entry);
    ASSERT_TRUE(app);

    holdShortcut();
    ASSERT_TRUE(waitForDictationStarts(1));
    const auto engine = program().engineGroup();
    ASSERT_TRUE(engine.has_value());
    ASSERT_EQ(::kill(-*engine, SIGKILL), 0);
    // The program has given the shortcut up by the time it says so.
    EXPECT_TRUE(tray().waitForStatusLine("Core offline")) << console();
    // Long enough for the server to repeat the key.
    ASSERT_TRUE(keyboard->holdThroughRepeats()) << "the server never said it had held the key that long";
    releaseShortcut();

    // A key typed after the release reaches the application after it.
    const auto shifts = app->keyPresses("Shift_L");
    ASSERT_TRUE(shifts) << shifts.error().message;
    keyboard->tap(x_keycode::kShiftL);
    EXPECT_TRUE(pumpUntil([&] { return app->keyPresses("Shift_L").value_or(0) > *shifts; }))
        << "a key typed after the release never reached the window: an opened menu took it";
    EXPECT_EQ(app->keyReleases("Menu").value_or(-1), 0) << "the application had the Menu key's release";
    EXPECT_EQ(app->keyPresses("Menu").value_or(-1), 0) << "the application had the Menu key's repeats";
    OwnAccessibleTree tree(
        [](const std::function<bool()>& done, std::chrono::milliseconds patience) { return pumpUntil(done, patience); },
        app->pid());
    const auto nodes = tree.waitFor([](const OwnAccessibleTreeSnapshot& read) { return !read.empty(); });
    ASSERT_TRUE(nodes) << "the application's tree was never read";
    EXPECT_TRUE(std::ranges::none_of(*nodes, [](const OwnAccessibleNode& node) {
        return node.role == ATSPI_ROLE_MENU || node.role == ATSPI_ROLE_POPUP_MENU;
    })) << "the application opened a menu";

    quitThroughTray();
}

}  // namespace
}  // namespace murmo::testing
