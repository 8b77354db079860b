// The built program's HUD as a user meets it on screen: the copy offer when
// the focus holds no text field (nothing typed, the words one click away) or
// when the field did not take the words it was given, and the assistant's
// spoken answer, which a click elsewhere puts away.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <string>

#include "ProgramOnDesktop.h"
#include "hud/AgentResponsePolicies.h"
#include "hud/HUDContentHost.h"
#include "hud/HUDMetrics.h"
#include "hud/HUDMode.h"
#include "platform/linux/pulse/PulseAudioContext.h"
#include "support/TemporaryDirectory.h"
#include "support/linux/XKeycodes.h"
#include "support/pulse/PulseSourceRecorder.h"

namespace murmo::testing {
namespace {

constexpr char kSentence[] = "Merhaba dünya, çok güzel — 3 ½ €.";
constexpr char kUsersCopy[] = "quarterly numbers ünlü";

// The middle of the copy offer's Copy button on the root, from the panel
// window's place: the HUD lays the offer out in points, y up from the
// capsule's bottom left (HUDContentHost::layout), in a capsule as wide as
// the clipboard mode's, so the window's width gives the pixels per point.
// Nothing while the panel is not that wide.
std::optional<std::pair<int, int>> copyButtonOnScreen(const X11PixelRect& panel) {
    const auto scale = hudPixelsPerPoint(panel, HUDLayoutMetrics::clipboardWidth);
    if (!scale) return std::nullopt;
    HUDContentHost content;
    content.layout(HUDMode::Kind::clipboard, static_cast<double>(panel.width) / *scale,
                   static_cast<double>(panel.height) / *scale);
    const auto& button = content.copyButton.frame;
    return std::pair{panel.x + static_cast<int>(std::lround((button.x + button.width / 2) * *scale)),
                     panel.y + panel.height - static_cast<int>(std::lround((button.y + button.height / 2) * *scale))};
}

bool asWideAsTheCopyOffer(const X11PixelRect& panel) { return copyButtonOnScreen(panel).has_value(); }

// The answer's panel, wider than any capsule shown on the way to it.
bool asWideAsAnAnswer(const X11PixelRect& panel) {
    return hudPixelsPerPoint(panel, AgentResponseLayoutPolicy::panelWidth).has_value();
}

// What the speakers' monitor is recorded at, and how loud a window of it
// must be to count as heard.
constexpr std::uint32_t kMonitorRate = 48000;
constexpr double kHeard = 0.005;
// The program's own cues last a fifth of a second at most: sound still
// coming this long after the first is the answer spoken.
constexpr double kLongerThanACueSeconds = 1.5;

// An answer long enough to stay on screen for the longest time the HUD keeps
// an answer by itself, so that only the click can have put it away soon.
std::string longAnswer() {
    std::string answer;
    while (answer.size() < 700) answer += "Tomorrow stays sunny and dry, with a light breeze from the west. ";
    answer.pop_back();
    return answer;
}

using ProgramHUDTest = ProgramOnDesktop;

TEST_F(ProgramHUDTest, WithNoTextFieldFocusedTheWordsWaitInTheCopyOfferAndItsButtonCopiesThem) {
    ASSERT_NO_FATAL_FAILURE(startProgram({{"final_text", kSentence}}));
    ASSERT_NO_FATAL_FAILURE(putOnClipboard(kUsersCopy));
    auto app = openUsersApplication(GtkTestWidget::button);
    ASSERT_TRUE(app);
    ASSERT_NO_FATAL_FAILURE(rememberScreen());

    holdShortcut();
    // With no field to capture, the dictation starts all the same.
    ASSERT_TRUE(waitForConsoleLines("Shortcut started purpose=dictation", 1));
    releaseShortcut();

    const auto panel = waitForHUDOnScreen(asWideAsTheCopyOffer);
    ASSERT_TRUE(panel) << "the copy offer never showed";
    for (const auto widget : {GtkTestWidget::entry, GtkTestWidget::view}) {
        EXPECT_EQ(app->read(widget).value_or("?"), "") << "the words were typed into the application";
    }
    EXPECT_TRUE(waitForClipboardText(kUsersCopy)) << "the user's copy was replaced before they chose Copy";

    EXPECT_TRUE(clickOnHUDUntil(copyButtonOnScreen, [&](std::chrono::milliseconds patience) {
        return static_cast<bool>(waitForClipboardText(kSentence, patience));
    })) << "the Copy button did not copy the words";

    quitThroughTray();
}

// A paste into a field that reads the same, or only part of the words,
// afterwards: the HUD offers the words with the error cue and never claims
// success, the engine hears of an insertion it could not confirm, and the
// words stay on the clipboard. A field that shows the words shows success
// once a look saw them; one that cannot be read back shows it at the paste
// keystroke, before the engine hears anything. U+0000 in the words cuts
// nothing short: they land whole.
enum class PasteSeen {
    // The field shows the words, and a look saw them there.
    seen,
    // The field was read before and after, and the words are not there.
    missing,
    // The field exposes no text: nothing can tell.
    unreadable,
};

struct PasteCase {
    const char* name;
    GtkTestWidget widget;
    std::string finalText;
    PasteSeen seen;
    // What the field holds afterwards, for the words that land.
    std::string landed;
    // False: nothing of the application reaches the accessibility bus.
    bool accessible = true;
};

void PrintTo(const PasteCase& paste, std::ostream* out) { *out << paste.name; }

// One line longer than a GTK entry holds (it keeps the first 65,534
// characters of a paste).
std::string overlongLine() {
    std::string line;
    while (line.size() < 120'006) line += "spoken words ";
    line.resize(120'006);
    return line;
}

const PasteCase kPastes[] = {
    {"ReadOnlyEntry", GtkTestWidget::readOnlyEntry, kSentence, PasteSeen::missing, ""},
    {"OverlongLine", GtkTestWidget::entry, overlongLine(), PasteSeen::missing, ""},
    {"ZeroCharacterInside", GtkTestWidget::entry, std::string("Merhaba\0 dünya", 15), PasteSeen::seen, "Merhaba dünya"},
    {"ApplicationWithoutAccessibility", GtkTestWidget::entry, kSentence, PasteSeen::unreadable, kSentence, false},
};

// The success capsule's size, width and height at one scale: a panel
// morphing between two other modes passes through widths that are multiples
// of the success width, never at the capsule's height for that scale.
bool ofTheSuccessSize(const X11PixelRect& panel) {
    const auto scale = hudPixelsPerPoint(panel, HUDLayoutMetrics::successWidth);
    return scale && std::abs(panel.height - *scale * HUDLayoutMetrics::compactHeight) <= 1;
}

class ProgramPasteOutcomeTest : public ProgramOnDesktop, public ::testing::WithParamInterface<PasteCase> {
protected:
    // The delivery reports the engine received, one JSON body a line.
    std::vector<nlohmann::json> deliveryReports() const {
        std::vector<nlohmann::json> reports;
        std::ifstream file(reportsPath);
        for (std::string line; std::getline(file, line);)
            reports.push_back(nlohmann::json::parse(line, nullptr, false));
        return reports;
    }
    // Where in the console `text` is first (or last) written.
    std::size_t consoleAt(std::string_view text, bool last = false) const {
        const auto all = console();
        return last ? all.rfind(text) : all.find(text);
    }

    TemporaryDirectory folder;
    std::filesystem::path reportsPath = folder.path() / "delivery-reports.jsonl";
};

TEST_P(ProgramPasteOutcomeTest, TheUserSeesWhetherTheWordsLandedAndTheEngineHearsTheSame) {
    const auto& paste = GetParam();
    ASSERT_NO_FATAL_FAILURE(
        startProgram({{"final_text", paste.finalText}, {"delivery_reports_path", reportsPath.string()}}));
    ASSERT_NO_FATAL_FAILURE(putOnClipboard(kUsersCopy));
    auto app = openUsersApplication(paste.widget, {}, {}, paste.accessible);
    ASSERT_TRUE(app);
    ASSERT_NO_FATAL_FAILURE(rememberScreen());

    holdShortcut();
    // Without a field to capture, the dictation starts all the same.
    ASSERT_TRUE(paste.accessible ? waitForDictationStarts(1)
                                 : waitForConsoleLines("Shortcut started purpose=dictation", 1));
    releaseShortcut();

    constexpr std::string_view kSuccessShown = "stage=ui_completion";
    if (paste.seen == PasteSeen::missing) {
        bool successSeen = false;
        EXPECT_TRUE(waitForHUDOnScreen([&](const X11PixelRect& panel) {
            successSeen = successSeen || ofTheSuccessSize(panel);
            return asWideAsTheCopyOffer(panel);
        })) << "the copy offer never showed";
        EXPECT_FALSE(successSeen) << "success showed for words that never arrived";
        EXPECT_TRUE(waitForConsoleLines("Cue played cue=error", 1));
        EXPECT_EQ(consoleLinesWith("Cue played cue=success"), 0u) << console();
        EXPECT_EQ(consoleLinesWith(kSuccessShown), 0u) << console();
        EXPECT_TRUE(waitForClipboardText(paste.finalText)) << "the clipboard does not keep the words";
        EXPECT_NE(app->read(paste.widget).value_or(paste.finalText), paste.finalText);
    } else {
        EXPECT_TRUE(waitForFieldText(*app, paste.widget, paste.landed));
        EXPECT_TRUE(waitForHUDOnScreen(ofTheSuccessSize)) << "success never showed";
        // Words no look could confirm stay on the clipboard for a paste by hand.
        const auto& clipboard = paste.seen == PasteSeen::seen ? std::string(kUsersCopy) : paste.finalText;
        EXPECT_TRUE(waitForClipboardText(clipboard)) << "the clipboard does not hold \"" << clipboard << "\"";
    }
    ASSERT_TRUE(pumpUntil([&] { return !deliveryReports().empty(); })) << "the engine heard of no delivery";
    ASSERT_TRUE(waitForConsoleLines("Delivery accepted", 1));
    if (paste.seen == PasteSeen::seen) {
        EXPECT_GT(consoleAt(kSuccessShown), consoleAt("stage=observation_tick", true))
            << "success showed before the look that saw the words\n"
            << console();
    }
    if (paste.seen == PasteSeen::unreadable) {
        EXPECT_LT(consoleAt(kSuccessShown), consoleAt("Delivery accepted"))
            << "success waited for the engine's report\n"
            << console();
    }
    const auto reports = deliveryReports();
    ASSERT_EQ(reports.size(), 1u);
    const auto& report = reports.front();
    ASSERT_TRUE(report.is_object()) << "the report is no JSON object";
    const bool verified = paste.seen == PasteSeen::seen;
    EXPECT_EQ(report.value("outcome", ""), "inserted");
    EXPECT_EQ(report.value("method", ""), "clipboard_paste");
    EXPECT_EQ(report.value("verified", !verified), verified);
    EXPECT_EQ(report.value("reason_code", "?"), verified ? "" : "delivery_dispatched_unobservable");
    EXPECT_EQ(consoleLinesWith("Removed U+0000 characters from the transcript count=1"),
              paste.name == std::string_view("ZeroCharacterInside") ? 1u : 0u);

    quitThroughTray();
}

INSTANTIATE_TEST_SUITE_P(Pastes, ProgramPasteOutcomeTest, ::testing::ValuesIn(kPastes),
                         [](const ::testing::TestParamInfo<PasteCase>& info) { return std::string(info.param.name); });

TEST_F(ProgramHUDTest, TheAssistantsAnswerShowsAndIsSpokenAndAClickElsewherePutsItAway) {
    const auto answer = longAnswer();
    ASSERT_NO_FATAL_FAILURE(startProgram({{"agent_answer", {{"text", answer}, {"speak", true}}}}));
    auto connected = PulseAudioContext::connect("murmo-program-test", kDesktopPatience);
    ASSERT_TRUE(connected) << connected.error().message;
    auto recording = PulseSourceRecorder::record(*connected, "speakers.monitor", kMonitorRate);
    ASSERT_TRUE(recording) << recording.error().message;
    auto& monitor = **recording;
    // An idle null sink renders late at first: the flow comes before the
    // sound.
    ASSERT_TRUE(monitor.waitForSamples(kMonitorRate / 10, kDesktopPatience)) << "the speakers' monitor is silent";
    auto app = openUsersApplication(GtkTestWidget::entry);
    ASSERT_TRUE(app);
    ASSERT_NO_FATAL_FAILURE(rememberScreen());

    holdAgentShortcut();
    ASSERT_TRUE(waitForConsoleLines("Shortcut started purpose=agent", 1));
    const auto soundFrom = monitor.sampleCount();
    releaseAgentShortcut();
    // The answer's own timer starts once it shows, after the release.
    const auto selfHideAfter =
        std::chrono::steady_clock::now() +
        std::chrono::duration<double>(AgentResponseLayoutPolicy::autoDismissDuration(std::ssize(answer)));

    const auto panel = waitForHUDOnScreen(asWideAsAnAnswer);
    ASSERT_TRUE(panel) << "the answer never showed";
    const auto heard = monitor.waitForSound(soundFrom, kHeard, kDesktopPatience);
    ASSERT_TRUE(heard) << "nothing was played\n" << console();
    const auto stillSpeaking = static_cast<std::size_t>(kLongerThanACueSeconds * kMonitorRate);
    EXPECT_TRUE(monitor.waitForSound(*heard + stillSpeaking, kHeard, kDesktopPatience))
        << "only a short sound was played, not the answer spoken\n"
        << console();

    // The screen's top left corner, far from the panel at its bottom.
    ASSERT_FALSE(panel->contains({0, 0, 1, 1}));
    EXPECT_TRUE(clickOnHUDUntil(
        [](const X11PixelRect&) {
            return std::pair{0, 0};
        },
        [&](std::chrono::milliseconds patience) { return static_cast<bool>(waitForHUDHidden(patience)); }))
        << "the answer stayed after a click elsewhere";
    EXPECT_LT(std::chrono::steady_clock::now(), selfHideAfter) << "the answer went only by itself";
    EXPECT_EQ(app->read(GtkTestWidget::entry).value_or("?"), "") << "the answer was typed into the application";

    quitThroughTray();
}

}  // namespace
}  // namespace murmo::testing
