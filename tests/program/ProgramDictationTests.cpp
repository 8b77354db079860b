// The built program dictates into another application as a user sees it:
// the shortcut held on the keyboard in a focused field, the engine's words
// in that field after the release (streamed while the key is held when live
// dictation is on), and the user's clipboard theirs again.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ProgramOnDesktop.h"

namespace murmo::testing {
namespace {

// Letters beyond Latin-1, a dash, a fraction and a currency sign, none of
// which a keyboard layout types.
constexpr char kSentence[] = "Merhaba dünya, çok güzel — 3 ½ €.";
constexpr char kUsersCopy[] = "quarterly numbers ünlü";

struct FieldCase {
    const char* name;
    GtkTestWidget widget;
    // The user's text around the caret.
    std::string before;
    std::string after;
    // Empty: no live dictation.
    std::vector<std::string> liveCommits;
};

void PrintTo(const FieldCase& field, std::ostream* out) { *out << field.name; }

const FieldCase kFields[] = {
    {"EmptyEntry", GtkTestWidget::entry, "", "", {}},
    {"TextViewWithTheCaretInside", GtkTestWidget::view, "Notes: first line\nsecond ", " line (draft ✓)\nlast", {}},
    {"LiveIntoAnEntry", GtkTestWidget::entry, "", "", {"Merhaba dünya,", "Merhaba dünya, çok güzel"}},
};

class ProgramDictationTest : public ProgramOnDesktop, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(ProgramDictationTest, TheHeldShortcutWritesTheFinalTextAtTheCaretAndLeavesTheClipboardAlone) {
    const auto& field = GetParam();
    const bool live = !field.liveCommits.empty();
    nlohmann::json scenario{{"final_text", kSentence}};
    if (live) {
        scenario["live_dictation"] = true;
        scenario["live_commits"] = field.liveCommits;
    }
    ASSERT_NO_FATAL_FAILURE(startProgram(scenario));
    ASSERT_NO_FATAL_FAILURE(putOnClipboard(kUsersCopy));
    auto app = openUsersApplication(field.widget, field.before, field.after);
    ASSERT_TRUE(app);

    holdShortcut();
    ASSERT_TRUE(waitForDictationStarts(1));
    if (live) {
        EXPECT_TRUE(waitForFieldText(*app, field.widget, field.before + field.liveCommits.back() + field.after))
            << "the live text never streamed in while the key was held";
    }
    releaseShortcut();

    EXPECT_TRUE(waitForFieldText(*app, field.widget, field.before + kSentence + field.after));
    EXPECT_TRUE(waitForClipboardText(kUsersCopy)) << "the user's copy never came back";
    // Nothing arrives late, doubled: the program's last word about the
    // dictation is in, and the field still holds the sentence once.
    EXPECT_TRUE(pumpUntil([&] { return consoleLinesWith("Delivery accepted") == 1; })) << console();
    EXPECT_EQ(app->read(field.widget).value_or("?"), field.before + kSentence + field.after);

    quitThroughTray();
}

INSTANTIATE_TEST_SUITE_P(Fields, ProgramDictationTest, ::testing::ValuesIn(kFields),
                         [](const ::testing::TestParamInfo<FieldCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace murmo::testing
