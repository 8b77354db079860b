// What the built program owns on the clipboard outlives it: after a
// dictation it serves the user's copy itself, and a SIGTERM hands that copy
// on, every type of it, to the desktop's clipboard manager when one runs,
// else to its own keeper.

#include <gtest/gtest.h>

#include <signal.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ProgramOnDesktop.h"

namespace murmo::testing {
namespace {

constexpr char kSentence[] = "Merhaba dünya, çok güzel — 3 ½ €.";
constexpr char kUsersCopy[] = "quarterly numbers ünlü";
// A second type of the user's copy, bytes no text conversion keeps.
const PasteboardBytes kUsersImage{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0xff, 0, 0x7f};

struct QuitCase {
    const char* name;
    // A clipboard manager runs on the desktop.
    bool manager;
};

void PrintTo(const QuitCase& quit, std::ostream* out) { *out << quit.name; }

const QuitCase kQuits[] = {
    {"ToTheClipboardManager", true},
    {"ToTheKeeper", false},
};

class ProgramClipboardAfterQuitTest : public ProgramOnDesktop, public ::testing::WithParamInterface<QuitCase> {};

TEST_P(ProgramClipboardAfterQuitTest, TheUsersCopyOutlivesTheProgram) {
    const auto& quit = GetParam();
    ASSERT_NO_FATAL_FAILURE(startProgram({{"final_text", kSentence}}));
    ASSERT_NO_FATAL_FAILURE(putOnClipboard(kUsersCopy, {{"image/png", kUsersImage}}));
    ClipboardOwnerProcess* manager = nullptr;
    if (quit.manager) {
        manager = &launchClipboardClient();
        ASSERT_TRUE(manager->manage());
    }
    auto app = openUsersApplication(GtkTestWidget::entry);
    ASSERT_TRUE(app);

    holdShortcut();
    ASSERT_TRUE(waitForDictationStarts(1));
    releaseShortcut();
    ASSERT_TRUE(waitForFieldText(*app, GtkTestWidget::entry, kSentence));
    ASSERT_TRUE(waitForClipboardText(kUsersCopy)) << "the user's copy never came back";

    EXPECT_EQ(program().stopWith(SIGTERM, kQuitPatience), std::optional(0)) << console();
    if (manager) {
        EXPECT_TRUE(manager->waitForNotice("saved")) << "the clipboard manager was never asked";
    }

    EXPECT_TRUE(waitForClipboardText(kUsersCopy)) << "the user's copy went with the program";
    auto& reader = launchClipboardClient();
    EXPECT_EQ(reader.read("image/png"), kUsersImage);
    EXPECT_EQ(consoleLinesWith(kUsersCopy), 0U) << "the user's copy reached the log";
    expectNothingLeftAfterExit();
}

INSTANTIATE_TEST_SUITE_P(Quits, ProgramClipboardAfterQuitTest, ::testing::ValuesIn(kQuits),
                         [](const ::testing::TestParamInfo<QuitCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace murmo::testing
