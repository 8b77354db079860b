// The engine dies in the middle of a dictation: the user sees the failure
// on the HUD and the engine offline in the status menu, nothing reaches
// their field, and the program stays up until they quit it. The program
// does not start the engine again by itself: it stays offline, paused,
// until it is started anew.

#include <gtest/gtest.h>

#include "ProgramOnDesktop.h"
#include "hud/HUDMetrics.h"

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

}  // namespace
}  // namespace murmo::testing
