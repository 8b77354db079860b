// What the user does with their hands while a dictation's words are on their
// way, as the built program sees it: only typing or clicking counts as
// moving on. A quick second press of the shortcut or a Shift between the
// release and the text leaves the words to land where they were meant to; a
// letter typed or a click in the field changes the target, and the words
// are not pasted over it. A Shift does not stop live dictation either.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ProgramOnDesktop.h"
#include "support/TemporaryDirectory.h"
#include "support/linux/XKeycodes.h"

namespace murmo::testing {
namespace {

constexpr char kSentence[] = "Merhaba dünya, çok güzel — 3 ½ €.";
constexpr char kAccepted[] = "Delivery accepted method=clipboard_paste verified=true";
constexpr char kChanged[] = "Delivery failed outcome=target_changed";
// Logged once the place for the words is taken at the release: what the
// user does from then on happens between the release and the text.
constexpr char kReleaseCaptured[] = "Release focus captured";
// Logged as each press reaches the coordinator, whether or not it starts anything.
constexpr char kPressDispatched[] = "stage=press_dispatched";

class ProgramUsersKeysTest;

struct BetweenCase {
    const char* name;
    std::function<void(ProgramUsersKeysTest&, GtkTestAppProcess&)> act;
    // The words land in the entry, verified; otherwise the target changed.
    bool delivered;
    // What the entry holds after the act.
    const char* typed;
};

void PrintTo(const BetweenCase& between, std::ostream* out) { *out << between.name; }

class ProgramUsersKeysTest : public ProgramOnDesktop, public ::testing::WithParamInterface<BetweenCase> {
public:
    void pressTheShortcutAgain(GtkTestAppProcess&) {
        holdShortcut();
        // Seen by the program (and let go, busy with the first dictation)
        // before the engine answers: on a loaded machine the press could
        // otherwise reach it only after the first dictation ended.
        EXPECT_TRUE(waitForConsoleLines(kPressDispatched, 2));
        releaseShortcut();
    }
    void tapKey(unsigned keycode) { keyboard->tap(keycode); }
    void clickInTheEntry(GtkTestAppProcess& app) { clickOn(app, GtkTestWidget::entry); }
};

const BetweenCase kBetween[] = {
    {"TheShortcutAgain", &ProgramUsersKeysTest::pressTheShortcutAgain, true, ""},
    {"Shift", [](ProgramUsersKeysTest& test, GtkTestAppProcess&) { test.tapKey(x_keycode::kShiftL); }, true, ""},
    {"ALetter", [](ProgramUsersKeysTest& test, GtkTestAppProcess&) { test.tapKey(x_keycode::kK); }, false, "k"},
    {"AClickInTheEntry", &ProgramUsersKeysTest::clickInTheEntry, false, ""},
};

TEST_P(ProgramUsersKeysTest, OnlyTypingOrClickingBetweenTheReleaseAndTheTextChangesTheTarget) {
    const auto& between = GetParam();
    TemporaryDirectory gate;
    const auto gateFile = gate.path() / "release";
    ASSERT_NO_FATAL_FAILURE(startProgram({{"final_text", kSentence}, {"release_after_file", gateFile.string()}}));
    auto app = openUsersApplication(GtkTestWidget::entry);
    ASSERT_TRUE(app);

    holdShortcut();
    ASSERT_TRUE(waitForDictationStarts(1));
    releaseShortcut();
    ASSERT_TRUE(waitForConsoleLines(kReleaseCaptured, 1));
    ASSERT_NO_FATAL_FAILURE(between.act(*this, *app));
    EXPECT_TRUE(waitForFieldText(*app, GtkTestWidget::entry, between.typed));
    // The engine answers the release only now.
    gate.writeFile(gateFile.filename());

    if (between.delivered) {
        EXPECT_TRUE(waitForFieldText(*app, GtkTestWidget::entry, kSentence));
        EXPECT_TRUE(waitForConsoleLines(kAccepted, 1));
    } else {
        EXPECT_TRUE(waitForConsoleLines(kChanged, 1));
        EXPECT_EQ(app->read(GtkTestWidget::entry).value_or("?"), between.typed);
    }
    // A press while the first dictation is on its way starts no second one.
    EXPECT_EQ(consoleLinesWith(ReadyProgram::kCapturedTarget), 1u) << console();

    quitThroughTray();
}

INSTANTIATE_TEST_SUITE_P(Between, ProgramUsersKeysTest, ::testing::ValuesIn(kBetween),
                         [](const ::testing::TestParamInfo<BetweenCase>& info) {
                             return std::string(info.param.name);
                         });

using ProgramLiveUsersKeysTest = ProgramOnDesktop;

// Shift with the Fn/Globe key still down cancels the dictation (the user is
// typing a chord), so the Shift comes while the live writer waits for the
// last words after the release.
TEST_F(ProgramLiveUsersKeysTest, AShiftWhileTheLastWordsAreOnTheirWayLetsLiveDictationFinish) {
    const std::string first = "Merhaba dünya,";
    TemporaryDirectory gate;
    const auto gateFile = gate.path() / "release";
    ASSERT_NO_FATAL_FAILURE(startProgram({{"final_text", kSentence},
                                          {"live_dictation", true},
                                          {"live_commits", nlohmann::json::array({first})},
                                          {"release_after_file", gateFile.string()}}));
    auto app = openUsersApplication(GtkTestWidget::entry);
    ASSERT_TRUE(app);

    holdShortcut();
    ASSERT_TRUE(waitForDictationStarts(1));
    EXPECT_TRUE(waitForFieldText(*app, GtkTestWidget::entry, first)) << "the live text never streamed in";
    releaseShortcut();
    const auto shifts = app->keyPresses("Shift_L");
    ASSERT_TRUE(shifts) << shifts.error().message;
    keyboard->tap(x_keycode::kShiftL);
    ASSERT_TRUE(pumpUntil([&] { return app->keyPresses("Shift_L").value_or(0) > *shifts; }));
    gate.writeFile(gateFile.filename());

    // The rest of the words follow the streamed ones.
    EXPECT_TRUE(waitForFieldText(*app, GtkTestWidget::entry, kSentence));
    EXPECT_TRUE(waitForConsoleLines("Delivery accepted", 1));
    EXPECT_EQ(consoleLinesWith("Live writing paused"), 0u) << console();

    quitThroughTray();
}

}  // namespace
}  // namespace murmo::testing
