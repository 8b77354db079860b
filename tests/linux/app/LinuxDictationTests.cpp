// The whole dictation road on the test session's real desktop: the user holds
// the dictation key on the server's own keyboard in an application of each
// toolkit (GTK 4, GTK 3, Qt 5), speaks into the session's microphone, lets go,
// and the engine's words land in the field that had the focus at the press,
// while the clipboard another program holds comes back to it.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DesktopDeliveryFixture.h"
#include "support/TestToolkits.h"
#include "support/XTestClientProcess.h"
#include "support/linux/LinuxDictationWorld.h"
#include "support/linux/XKeycodes.h"
#include "support/x11/XServerKeyboard.h"
#include "support/x11/XServerPointer.h"

namespace murmo::testing {
namespace {

using namespace x_keycode;

// What the engine "heard": letters beyond Latin-1, a dash, a fraction and a
// currency sign, none of which a keyboard layout types.
constexpr char kSentence[] = "Merhaba dünya, çok güzel — 3 ½ €.";
// What the user had written, with the caret between the two parts.
constexpr char kBefore[] = "Notes: ";
constexpr char kAfter[] = " (draft ✓)";
constexpr int kCaret = 7;

const std::string kUsersText = std::string(kBefore) + kAfter;
const std::string kDictatedText = std::string(kBefore) + kSentence + kAfter;

std::string widgetName(GtkTestWidget widget) { return widget == GtkTestWidget::entry ? "entry" : "view"; }

// The delivery fixture's applications, clipboard and readers, on the
// dictation world's desktop in place of a delivery stack of its own (one
// desktop per process: one focus tracker, one key tap). Its delivery
// helpers (reserve, deliver) have no injector here.
//
// The user's desk: their clipboard held by another program, and the
// application of the toolkit under test, launched by each test.
class LinuxDictationTest : public DesktopDeliveryTest, public ::testing::WithParamInterface<TestToolkit> {
protected:
    void SetUp() override {
        world = std::make_unique<LinuxDictationWorld>(loop);
        ports = &world->ports;
        waitForAccessibility();
        auto opened = XServerKeyboard::open();
        ASSERT_TRUE(opened) << opened.error().message;
        keyboard = std::move(*opened);
        owner = userCopies(clipboard);
        ASSERT_TRUE(owner);
    }

    void TearDown() override { world->teardown(); }

    TestToolkit toolkit() const { return GetParam(); }

    // The application in front with `widget` focused, holding the user's
    // text with the caret inside it.
    std::unique_ptr<GtkTestAppProcess> launchWithUsersText(GtkTestWidget widget, TestAppLaunch launch = {}) {
        return launchApplication(toolkit(), widget, kUsersText, launch, kCaret);
    }

    // Holds the dictation key until the dictation has started and the field
    // the user is in has been captured as its target; its operation.
    std::optional<std::string> pressTheKey(std::size_t dictation = 1) {
        keyboard->press(kMenu);
        EXPECT_TRUE(world->waitForStart(dictation)) << "the key never started a dictation";
        EXPECT_TRUE(world->pumpUntil([&] {
            return world->logLinesContaining("Captured focus target").size() >= dictation;
        })) << "no target was captured while the key was held";
        return world->operationID();
    }

    // Lets go of the key; the delivery report, once it came.
    std::optional<nlohmann::json> releaseTheKey(std::size_t dictation = 1) {
        keyboard->release(kMenu);
        EXPECT_TRUE(world->waitForRelease(dictation)) << "letting go never released it";
        auto report = world->waitForDeliveryReport(dictation);
        EXPECT_TRUE(report) << "no delivery report";
        return report;
    }

    // The field the user was in was captured when the key went down
    // (pressTheKey): no capture failed or retried on the way, and nothing
    // cancelled the dictation.
    void expectCapturedAtThePress() {
        EXPECT_EQ(world->logLinesContaining("Focus capture failed"), std::vector<std::string>{});
        EXPECT_EQ(world->logLinesContaining("AX focus unresolved"), std::vector<std::string>{});
        EXPECT_TRUE(world->engineRequests(LinuxDictationWorld::kCancel).empty()) << "the dictation was cancelled";
    }

    // The sentence is at the caret with the user's text intact on both sides,
    // and the user's clipboard is theirs again.
    void expectTheSentenceDelivered(const nlohmann::json& report, GtkTestAppProcess& app, GtkTestWidget widget) {
        EXPECT_EQ(report.value("outcome", ""), "inserted") << report.dump();
        EXPECT_EQ(app.read(widget).value_or("?"), kDictatedText);
        EXPECT_TRUE(world->waitUntilIdle());
        expectCapturedAtThePress();
        expectClipboardRestored(clipboard);
    }

    std::unique_ptr<LinuxDictationWorld> world;
    std::unique_ptr<XServerKeyboard> keyboard;
    const UsersClipboard clipboard;
    std::unique_ptr<ClipboardOwnerProcess> owner;
};

TEST_P(LinuxDictationTest, TheFieldFocusedAtThePressTakesTheSentenceAtItsCaret) {
    world->transcripts.setTranscript(kSentence);
    ASSERT_TRUE(world->start());
    std::size_t dictation = 0;
    for (const auto widget : {GtkTestWidget::entry, GtkTestWidget::view}) {
        SCOPED_TRACE(widgetName(widget));
        auto app = launchWithUsersText(widget);
        ASSERT_TRUE(app);
        ++dictation;
        ASSERT_TRUE(pressTheKey(dictation));
        const auto report = releaseTheKey(dictation);
        ASSERT_TRUE(report);
        expectTheSentenceDelivered(*report, *app, widget);
    }
}

// Live dictation types each commit while the key is held, and the final text
// only completes what was typed, without the clipboard.
TEST_P(LinuxDictationTest, LiveCommitsAreTypedWhileTheKeyIsHeldAndTheFinalTextCompletesThem) {
    world->transcripts.setLiveDictation(true);
    world->transcripts.setTranscript(kSentence);
    ASSERT_TRUE(world->start());
    ASSERT_TRUE(world->coordinator->audioSettings().liveDictationRequested);
    std::size_t dictation = 0;
    for (const auto widget : {GtkTestWidget::entry, GtkTestWidget::view}) {
        SCOPED_TRACE(widgetName(widget));
        auto app = launchWithUsersText(widget);
        ASSERT_TRUE(app);
        ++dictation;
        const auto operation = pressTheKey(dictation);
        ASSERT_TRUE(operation);
        for (const std::string words : {"Merhaba dünya,", "Merhaba dünya, çok güzel"}) {
            world->transcripts.pushLiveCommit(*operation, words);
            std::string field;
            EXPECT_TRUE(world->pumpUntil([&] {
                field = app->read(widget).value_or("?");
                return field == kBefore + words + kAfter;
            })) << "the field holds \""
                << field << "\" while the key is held";
        }
        const auto report = releaseTheKey(dictation);
        ASSERT_TRUE(report);
        EXPECT_NE(report->value("method", ""), "clipboard_paste") << "live text was pasted";
        EXPECT_EQ(world->logLinesContaining("Live writing paused"), std::vector<std::string>{});
        expectTheSentenceDelivered(*report, *app, widget);
    }
}

INSTANTIATE_TEST_SUITE_P(Toolkits, LinuxDictationTest, ::testing::ValuesIn(kTestToolkits),
                         [](const ::testing::TestParamInfo<TestToolkit>& info) {
                             return std::string(toolkitName(info.param));
                         });

// The desk of one toolkit only.
class LinuxDictationOnGtk3Test : public LinuxDictationTest {};

// A field that selects all of its text when its window gets the focus back
// would lose the user's text to the paste if the shortcut moved the focus
// even for a moment: it never does.
TEST_P(LinuxDictationOnGtk3Test, AFieldThatSelectsAllOnRegainingTheFocusKeepsTheUsersText) {
    world->transcripts.setTranscript(kSentence);
    ASSERT_TRUE(world->start());
    auto app = launchWithUsersText(GtkTestWidget::entry, {.selectAllOnFocusIn = true});
    ASSERT_TRUE(app);
    const auto focusIns = app->focusInEvents();
    ASSERT_TRUE(focusIns);

    ASSERT_TRUE(pressTheKey());
    const auto report = releaseTheKey();
    ASSERT_TRUE(report);
    expectTheSentenceDelivered(*report, *app, GtkTestWidget::entry);
    EXPECT_EQ(app->focusInEvents().value_or(-1), *focusIns) << "the window saw its focus leave and come back";
}

// The field captured for the dictation is the only target: a click into
// another window after the key is up and before the words arrive means the
// user has moved on, and nothing is pasted anywhere.
TEST_P(LinuxDictationOnGtk3Test, AClickIntoAnotherWindowBeforeTheWordsArrivePastesNothing) {
    // The release's answer, with the words, waits for the test.
    world->transcripts.queueReleaseReply(StandInReply::held());
    ASSERT_TRUE(world->start());
    auto app = launchWithUsersText(GtkTestWidget::entry);
    ASSERT_TRUE(app);

    const auto operation = pressTheKey();
    ASSERT_TRUE(operation);
    keyboard->release(kMenu);
    ASSERT_TRUE(world->waitForRelease());

    auto other = XTestClientProcess::launch(MURMO_X_TEST_CLIENT_PATH);
    ASSERT_TRUE(other) << other.error().message;
    auto pointer = XServerPointer::open();
    ASSERT_TRUE(pointer) << pointer.error().message;
    (*pointer)->click(1);
    ASSERT_TRUE(world->pumpUntil([&] {
        auto front = ports->workspace.frontmostApplication();
        return front && front->processIdentifier == (*other)->pid();
    }));
    ASSERT_TRUE(world->engine.releaseHeldReply(StandInTranscriptScript::releasePath(*operation),
                                               StandInTranscriptScript::releaseReply(*operation, kSentence)));

    const auto report = world->waitForDeliveryReport();
    ASSERT_TRUE(report);
    EXPECT_NE(report->value("outcome", ""), "inserted") << report->dump();
    EXPECT_EQ(app->read(GtkTestWidget::entry).value_or("?"), kUsersText);
    EXPECT_EQ((*other)->typedText(), "");
    EXPECT_TRUE(world->engineRequests(LinuxDictationWorld::kCancel).empty()) << "the dictation was cancelled";
    expectClipboardRestored(clipboard);
}

// The desk of the GTK 4 application.
class LinuxDictationOnGtk4Test : public LinuxDictationTest {};

// Where the field cannot be reached over the accessibility bus, live text is
// typed as keys while the dictation key is held: they reach the field, and
// the key tap knows them for ours, so they never cancel the dictation.
TEST_P(LinuxDictationOnGtk4Test, LiveCommitsTypedAsKeysReachAFieldWithoutAccessibilityAndCancelNothing) {
    world->transcripts.setLiveDictation(true);
    world->transcripts.setTranscript(kSentence);
    ASSERT_TRUE(world->start());
    auto app = launchApplication(toolkit(), GtkTestWidget::entry, kBefore, {.accessible = false});
    ASSERT_TRUE(app);

    // Nothing to capture over the bus: the press starts the dictation alone.
    keyboard->press(kMenu);
    ASSERT_TRUE(world->waitForStart());
    const auto operation = world->operationID();
    ASSERT_TRUE(operation);
    ASSERT_EQ(world->logLinesContaining("Live capture ready backend=unicode_event").size(), 1u);
    world->transcripts.pushLiveCommit(*operation, "Merhaba dünya,");
    std::string field;
    EXPECT_TRUE(world->pumpUntil([&] {
        field = app->read(GtkTestWidget::entry).value_or("?");
        return field == std::string(kBefore) + "Merhaba dünya,";
    })) << "the entry holds \""
        << field << "\" while the key is held";
    const auto report = releaseTheKey();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->value("outcome", ""), "inserted") << report->dump();
    // Typed keys are not read back: the rest arrives after the report.
    EXPECT_TRUE(world->pumpUntil([&] {
        field = app->read(GtkTestWidget::entry).value_or("?");
        return field == std::string(kBefore) + kSentence;
    })) << "the entry holds \""
        << field << "\"";
    EXPECT_TRUE(world->engineRequests(LinuxDictationWorld::kCancel).empty()) << "the dictation was cancelled";
    EXPECT_EQ(world->logLinesContaining("Shortcut cancelled"), std::vector<std::string>{});
}

// A key the user presses while holding the dictation key means they are
// typing a chord: the dictation is cancelled, and the log says why.
TEST_P(LinuxDictationOnGtk4Test, AKeyTheUserPressesWithTheDictationKeyCancelsItAndTheLogSaysWhy) {
    world->transcripts.setTranscript(kSentence);
    ASSERT_TRUE(world->start());
    auto app = launchWithUsersText(GtkTestWidget::entry);
    ASSERT_TRUE(app);

    ASSERT_TRUE(pressTheKey());
    keyboard->tap(kA);
    EXPECT_TRUE(world->waitForRequest(LinuxDictationWorld::kCancel)) << "the dictation was not cancelled";
    keyboard->release(kMenu);
    EXPECT_EQ(world->logLinesContaining("Shortcut cancelled purpose=dictation").size(), 1u);
    EXPECT_TRUE(world->waitUntilIdle());
    EXPECT_TRUE(world->engineRequests(LinuxDictationWorld::kRelease).empty());
}

INSTANTIATE_TEST_SUITE_P(Toolkit, LinuxDictationOnGtk4Test, ::testing::Values(TestToolkit::gtk4),
                         [](const ::testing::TestParamInfo<TestToolkit>& info) {
                             return std::string(toolkitName(info.param));
                         });

INSTANTIATE_TEST_SUITE_P(Toolkit, LinuxDictationOnGtk3Test, ::testing::Values(TestToolkit::gtk3),
                         [](const ::testing::TestParamInfo<TestToolkit>& info) {
                             return std::string(toolkitName(info.param));
                         });

}  // namespace
}  // namespace murmo::testing
