// The tray's commands as the user's application sees them: paused, the
// shortcut is the application's key again and dictates nothing; resumed, it
// dictates; Quit ends the program and everything it started.

#include <gtest/gtest.h>

#include "ProgramOnDesktop.h"
#include "support/linux/XKeycodes.h"

namespace murmo::testing {
namespace {

constexpr char kSentence[] = "Merhaba dünya, çok güzel — 3 ½ €.";
constexpr char kUsersCopy[] = "quarterly numbers ünlü";

using ProgramTrayTest = ProgramOnDesktop;

TEST_F(ProgramTrayTest, PauseSilencesTheShortcutResumeRestoresItAndQuitLeavesNothingRunning) {
    ASSERT_NO_FATAL_FAILURE(startProgram({{"final_text", kSentence}}));
    ASSERT_NO_FATAL_FAILURE(putOnClipboard(kUsersCopy));
    auto app = openUsersApplication(GtkTestWidget::entry);
    ASSERT_TRUE(app);

    ASSERT_NO_FATAL_FAILURE(chooseAndWaitFor(kPause, kResume));
    // Paused, the program holds the key no more: the application gets it,
    // which shows the press went through while the program made nothing of
    // it.
    const auto pressesBefore = app->keyPresses("Menu");
    ASSERT_TRUE(pressesBefore) << pressesBefore.error().message;
    holdShortcut();
    releaseShortcut();
    EXPECT_TRUE(pumpUntil([&] { return app->keyPresses("Menu").value_or(0) > *pressesBefore; }))
        << "the key never reached the application";
    // The entry opens its context menu on that key; the user closes it.
    keyboard->tap(x_keycode::kEscape);
    refocus(*app, GtkTestWidget::entry);
    EXPECT_EQ(app->read(GtkTestWidget::entry).value_or("?"), "");
    EXPECT_EQ(consoleLinesWith("Captured focus target"), 0u) << console();

    ASSERT_NO_FATAL_FAILURE(chooseAndWaitFor(kResume, kPause));
    const auto pressesResumed = app->keyPresses("Menu");
    holdShortcut();
    ASSERT_TRUE(waitForDictationStarts(1));
    releaseShortcut();
    EXPECT_TRUE(waitForFieldText(*app, GtkTestWidget::entry, kSentence));
    EXPECT_TRUE(waitForClipboardText(kUsersCopy));
    EXPECT_EQ(app->keyPresses("Menu").value_or(-1), pressesResumed.value_or(-2))
        << "the shortcut reached the application while the program held it";

    quitThroughTray();
}

}  // namespace
}  // namespace murmo::testing
