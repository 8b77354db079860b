// The HUD as a screen reader on the test desktop meets it: the real panel
// surface and controller, a libatspi listener on the accessibility bus, and a
// GTK entry of another process that holds the keyboard focus throughout.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "AtspiEventRecorder.h"
#include "hud/HUDController.h"
#include "platform/linux/cairo/PangoTextMeasure.h"
#include "platform/linux/gtk/GtkHUDSurface.h"
#include "platform/linux/x11/X11ClipboardPasteboard.h"
#include "runtime/glib/GLibLoop.h"
#include "services/NativeStringCatalog.h"
#include "support/GtkTestAppProcess.h"
#include "support/linux/MainContextPump.h"
#include "support/linux/OwnAccessibleTree.h"

namespace murmo {
namespace {

using testing::AtspiEventRecorder;
using testing::GtkTestAppProcess;
using testing::GtkTestWidget;
using testing::OwnAccessibleTree;
using testing::OwnAccessibleTreeSnapshot;
using testing::pumpUntil;
using testing::RecordedAtspiEvent;

constexpr char kShowing[] = "object:state-changed:showing";
constexpr char kAnnouncement[] = "object:announcement";
constexpr char kFocused[] = "object:state-changed:focused";

class HUDAccessibilityTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gdk_set_allowed_backends("x11");
        ASSERT_TRUE(gtk_init_check()) << "no X display";
    }

    void SetUp() override {
        auto created = GtkHUDSurface::create(loop, nullptr);
        ASSERT_TRUE(created) << created.error().message;
        surface = std::move(*created);
        auto opened = X11ClipboardPasteboard::open();
        ASSERT_TRUE(opened) << opened.error().message;
        pasteboard = std::move(*opened);
        hud =
            HUDController::create(loop, *surface, measure, *pasteboard, [] { return std::vector<std::string>{"en"}; });
        ASSERT_TRUE(pumpUntil([&] { return surface->canAnnounce(); }))
            << "the HUD's accessible tree was never registered on the accessibility bus";
    }

    void TearDown() override {
        if (hud) hud->shutdown();
    }

    // Another application's entry with the keyboard focus, as it is while
    // the user dictates into it.
    void focusAnEntryElsewhere() {
        auto launched = GtkTestAppProcess::launch(MURMO_GTK_TEST_APP_PATH);
        ASSERT_TRUE(launched) << launched.error().message;
        target = std::move(*launched);
        ASSERT_TRUE(target->focus(GtkTestWidget::entry));
        ASSERT_TRUE(entryFocusedOnTheBus()) << "the entry never showed focused on the accessibility bus";
    }

    bool entryFocusedOnTheBus() {
        OwnAccessibleTree tree{[](const std::function<bool()>& done, std::chrono::milliseconds patience) {
                                   return pumpUntil(done, patience);
                               },
                               target->pid()};
        return tree
            .waitFor([](const OwnAccessibleTreeSnapshot& nodes) {
                return std::ranges::any_of(nodes, [](const auto& n) {
                    return n.has(ATSPI_STATE_FOCUSED) && (n.role == ATSPI_ROLE_TEXT || n.role == ATSPI_ROLE_ENTRY);
                });
            })
            .has_value();
    }

    // The notification a reader speaks (Orca 43: role NOTIFICATION becoming
    // showing, its name) and the announcement newer readers speak.
    static bool spoken(AtspiEventRecorder& reader, const std::string& text) {
        const bool notified = reader.waitFor([&](const RecordedAtspiEvent& event) {
            return event.type == kShowing && event.detail1 == 1 && event.role == ATSPI_ROLE_NOTIFICATION &&
                   event.name == text && event.process == ::getpid();
        });
        const bool announced = reader.waitFor([&](const RecordedAtspiEvent& event) {
            return event.type == kAnnouncement && event.text == text && event.process == ::getpid();
        });
        return notified && announced;
    }

    GLibLoop loop;
    std::unique_ptr<GtkHUDSurface> surface;
    std::unique_ptr<X11ClipboardPasteboard> pasteboard;
    PangoTextMeasure measure;
    std::shared_ptr<HUDController> hud;
    std::unique_ptr<GtkTestAppProcess> target;
};

TEST_F(HUDAccessibilityTest, EveryAnnouncementIsSpokenInTheInterfaceLanguageWhileTheEntryKeepsTheFocus) {
    focusAnEntryElsewhere();
    AtspiEventRecorder reader({kShowing, kAnnouncement, kFocused});
    for (const auto language : {NativeAppLanguage::english, NativeAppLanguage::turkish}) {
        SCOPED_TRACE(language == NativeAppLanguage::english ? "English" : "Turkish");
        hud->setApplicationLanguage(language);
        const NativeLocalizedStrings strings(language, std::vector<std::string>{"en"});
        const std::string answer = language == NativeAppLanguage::english ? "It is sunny." : "Hava güneşli.";
        struct Step {
            std::function<void()> show;
            std::string spoken;
        };
        const std::vector<Step> steps = {
            {[&] { hud->showListening(HUDOperationPurpose::dictation); }, strings.hudListeningAnnouncement()},
            {[&] { hud->showProcessing(HUDOperationPurpose::dictation); }, strings.hudProcessingAnnouncement()},
            {[&] { hud->showSuccess(HUDSuccessKind::inserted); }, strings.hudInsertedAnnouncement()},
            {[&] { hud->showClipboard("words", HUDClipboardFailure::paste, HUDSeconds(60), nullptr); },
             strings.hudClipboardAnnouncement()},
            {[&] { hud->showAgentAnswer(answer, "", "", "", nullptr, nullptr); }, answer},
        };
        for (const auto& step : steps) {
            step.show();
            EXPECT_TRUE(spoken(reader, step.spoken)) << "not spoken: " << step.spoken;
        }
        hud->hide();
    }
    for (const auto& event : reader.events()) {
        EXPECT_FALSE(event.type == kFocused && event.detail1 == 0 && event.process == target->pid())
            << "the entry lost the focus";
        EXPECT_FALSE(event.type == kFocused && event.detail1 == 1 && event.process == ::getpid())
            << "something of the HUD took the focus";
    }
    EXPECT_TRUE(entryFocusedOnTheBus()) << "the entry lost the focus";
}

TEST_F(HUDAccessibilityTest, AReaderPressesTheButtonsAndReadsTheAnswer) {
    focusAnEntryElsewhere();
    AtspiEventRecorder reader({kShowing});
    const NativeLocalizedStrings strings(NativeAppLanguage::english, std::vector<std::string>{"en"});

    const std::string words = "Grüße — the words that could not be pasted";
    int copied = 0;
    hud->showClipboard(words, HUDClipboardFailure::paste, HUDSeconds(std::numeric_limits<double>::infinity()),
                       [&] { ++copied; });
    const auto copy = reader.find(ATSPI_ROLE_PUSH_BUTTON, strings.hudCopy());
    ASSERT_TRUE(copy) << "no Copy button on the bus";
    EXPECT_FALSE(copy->focusable) << "the panel never takes the focus";
    ASSERT_TRUE(reader.press(ATSPI_ROLE_PUSH_BUTTON, strings.hudCopy()));
    ASSERT_TRUE(pumpUntil([&] { return copied == 1; })) << "the press did not copy";
    // Read back as another client of the server, as the next application would.
    auto clipboard = X11ClipboardPasteboard::open();
    ASSERT_TRUE(clipboard) << clipboard.error().message;
    std::optional<PasteboardBytes> text;
    ASSERT_TRUE(pumpUntil([&] {
        const auto items = (*clipboard)->items();
        if (!items || items->empty()) return false;
        text = (*clipboard)->data(items->front(), kPasteboardPlainTextType);
        return text.has_value();
    })) << "nothing on the clipboard";
    EXPECT_EQ(*text, pasteboardBytes(words));

    const std::string answer = "Shall I send the email to Ayşe?\nIt says: see you at noon.";
    int confirmed = 0;
    int cancelled = 0;
    hud->showAgentAnswer(
        answer, "This sends an email.", "Confirm", "Cancel", [&] { ++confirmed; }, [&] { ++cancelled; });
    const auto answerText = reader.find(ATSPI_ROLE_TEXT, "");
    ASSERT_TRUE(answerText) << "no answer text on the bus";
    EXPECT_EQ(answerText->text, answer);
    EXPECT_EQ(answerText->selections, 0);
    ASSERT_TRUE(reader.find(ATSPI_ROLE_PUSH_BUTTON, "Confirm")) << "no Confirm button on the bus";
    ASSERT_TRUE(reader.find(ATSPI_ROLE_PUSH_BUTTON, "Cancel")) << "no Cancel button on the bus";
    ASSERT_TRUE(reader.press(ATSPI_ROLE_PUSH_BUTTON, "Cancel"));
    ASSERT_TRUE(pumpUntil([&] { return cancelled == 1; })) << "the press did not cancel";
    EXPECT_EQ(confirmed, 0);
    EXPECT_TRUE(entryFocusedOnTheBus()) << "the entry lost the focus";
}

}  // namespace
}  // namespace murmo
