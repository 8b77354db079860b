// The accessibility backend over AT-SPI2 against each toolkit people type
// into (GTK 4, GTK 3, Qt 5 widgets), one table: the focused entry and view
// found with the roles delivery compares against, their text read back, the
// selection and caret in UTF-16 units (alone and in a batch), writing through
// the selection at the caret, a button that is no text field, an application
// hidden from the bus, the window's focus-ins, and Ctrl+V posted through XTest
// pasting the X clipboard into the entry.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/KeyTap.h"
#include "platform/linux/atspi/AtspiAccessibility.h"
#include "platform/linux/x11/XTestEventPoster.h"
#include "runtime/ManualLoop.h"
#include "runtime/Unicode.h"
#include "support/ClipboardOwnerProcess.h"
#include "support/TestToolkits.h"
#include "support/linux/AtspiGtkAppTest.h"

namespace murmo {
namespace {

using namespace std::chrono_literals;
using testing::AtspiGtkAppTest;
using testing::GtkTestWidget;
using testing::pumpUntil;
using testing::TestToolkit;
using testing::toolkitName;

constexpr char kGreeting[] = "Merhaba dünya 😀";
// The caret goes after the emoji and its space: character 10, UTF-16 unit 11.
constexpr char kAroundTheCaret[] = "Merhaba 😀 dünya";
constexpr int kCaretCharacter = 10;
constexpr std::int64_t kCaretUnit = 11;
constexpr char kDictated[] = "çok 👋 ";

std::int64_t utf16Length(std::string_view text) { return static_cast<std::int64_t>(*unicode::utf16Length(text)); }

std::string widgetName(GtkTestWidget widget) {
    switch (widget) {
        case GtkTestWidget::entry: return "entry";
        case GtkTestWidget::view: return "view";
        case GtkTestWidget::button: return "button";
        default: return "other";
    }
}

constexpr GtkTestWidget kTextWidgets[] = {GtkTestWidget::entry, GtkTestWidget::view};

// The fixture's helpers, with the application of the toolkit under test.
class ToolkitAccessibilityTest : public AtspiGtkAppTest, public ::testing::WithParamInterface<TestToolkit> {
protected:
    void SetUp() override {
        auto launched = testing::launchTestApp(toolkit());
        ASSERT_TRUE(launched) << launched.error().message;
        app = std::move(*launched);
        accessibility = std::make_unique<AtspiAccessibility>();
        ASSERT_TRUE(pumpUntil([&] { return isOnTheBus(*accessibility, app->pid()); }))
            << toolkitName(toolkit()) << " never joined the accessibility bus";
    }

    TestToolkit toolkit() const { return GetParam(); }

    std::optional<AXTextRange> selectedRange(const AXElement& element) {
        auto range = accessibility->copyAttributeValue(element, axattr::selectedTextRange, kTimeout);
        if (range.error != axerror::success || !range.value) return std::nullopt;
        return std::get<AXTextRange>(*range.value);
    }
};

TEST_P(ToolkitAccessibilityTest, TheEntryAndTheViewAreFoundAsTextFieldAndTextAreaAndTheButtonAsNoTextField) {
    struct Case {
        GtkTestWidget widget;
        std::string role;
    };
    for (const auto& item : {Case{GtkTestWidget::entry, "AXTextField"}, Case{GtkTestWidget::view, "AXTextArea"},
                             Case{GtkTestWidget::button, "AXButton"}}) {
        SCOPED_TRACE(widgetName(item.widget));
        const auto element = focusedElementAfterFocusing(item.widget);
        ASSERT_TRUE(element) << "no focused element found";
        EXPECT_EQ(stringAttribute(element, axattr::role), item.role);
        EXPECT_EQ(accessibility->copyAttributeValue(element, axattr::subrole, kTimeout).error, axerror::noValue);
        auto settable = accessibility->isAttributeSettable(element, axattr::selectedText, kTimeout);
        ASSERT_EQ(settable.error, axerror::success);
        EXPECT_EQ(*settable.value, item.widget != GtkTestWidget::button);
    }
}

TEST_P(ToolkitAccessibilityTest, TheValueReadsBackWithNonASCIICharactersAndAnEmoji) {
    for (const auto widget : kTextWidgets) {
        SCOPED_TRACE(widgetName(widget));
        ASSERT_TRUE(app->set(widget, kGreeting));
        const auto element = focusedElementAfterFocusing(widget);
        ASSERT_TRUE(element);
        EXPECT_EQ(stringAttribute(element, axattr::value), std::string(kGreeting));
        EXPECT_EQ(app->read(widget).value_or("<unread>"), std::string(kGreeting));
    }
}

TEST_P(ToolkitAccessibilityTest, TheSelectionAndTheCaretInTheMiddleReadInUTF16Units) {
    for (const auto widget : kTextWidgets) {
        SCOPED_TRACE(widgetName(widget));
        ASSERT_TRUE(app->set(widget, kAroundTheCaret));
        const auto element = focusedElementAfterFocusing(widget);
        ASSERT_TRUE(element);
        // Characters 8..11 are "😀 d": 3 characters, 4 UTF-16 units after 8.
        ASSERT_TRUE(app->select(widget, 8, 11));
        EXPECT_EQ(selectedRange(element), (AXTextRange{8, 4}));
        EXPECT_EQ(stringAttribute(element, axattr::selectedText), std::string("😀 d"));
        ASSERT_TRUE(app->select(widget, kCaretCharacter, kCaretCharacter));
        EXPECT_EQ(selectedRange(element), (AXTextRange{kCaretUnit, 0}));
        EXPECT_EQ(stringAttribute(element, axattr::selectedText), std::string());
    }
}

// A batch asks the whole text with its length in whatever way the toolkit
// reads "to the end", once its name is known: before that and after, every
// answer is the one the single call gives.
TEST_P(ToolkitAccessibilityTest, ABatchReadsTheTextTheSelectionAndTheCaretAsTheSingleCallsDo) {
    const AXElementQuestions questions{.values = {axattr::value, axattr::selectedTextRange, axattr::selectedText},
                                       .settable = {}};
    const std::pair<int, int> selections[] = {{8, 11}, {kCaretCharacter, kCaretCharacter}};
    for (const auto widget : kTextWidgets) {
        ASSERT_TRUE(app->set(widget, kAroundTheCaret));
        const auto element = focusedElementAfterFocusing(widget);
        ASSERT_TRUE(element);
        for (const auto& [start, end] : selections) {
            SCOPED_TRACE(widgetName(widget) + " " + std::to_string(start) + ".." + std::to_string(end));
            ASSERT_TRUE(app->select(widget, start, end));
            const auto answers = accessibility->readAttributes(element, questions, kTimeout);
            ASSERT_EQ(answers.values.size(), questions.values.size());
            for (std::size_t index = 0; index < questions.values.size(); ++index) {
                SCOPED_TRACE(questions.values[index]);
                const auto single = accessibility->copyAttributeValue(element, questions.values[index], kTimeout);
                EXPECT_EQ(answers.values[index].error, axerror::success);
                EXPECT_EQ(answers.values[index].error, single.error);
                EXPECT_EQ(answers.values[index].value, single.value);
            }
        }
    }
}

TEST_P(ToolkitAccessibilityTest, SettingTheSelectedTextInsertsAtTheCaretKeepingBothSidesAndLeavesTheCaretAfterIt) {
    for (const auto widget : kTextWidgets) {
        SCOPED_TRACE(widgetName(widget));
        ASSERT_TRUE(app->set(widget, kAroundTheCaret));
        const auto element = focusedElementAfterFocusing(widget);
        ASSERT_TRUE(element);
        ASSERT_TRUE(app->select(widget, kCaretCharacter, kCaretCharacter));

        ASSERT_EQ(accessibility->setAttributeValue(element, axattr::selectedText, std::string(kDictated), kTimeout),
                  axerror::success);

        const std::string expected = std::string("Merhaba 😀 ") + kDictated + "dünya";
        EXPECT_EQ(app->read(widget).value_or("<unread>"), expected);
        EXPECT_EQ(stringAttribute(element, axattr::value), expected);
        EXPECT_EQ(selectedRange(element), (AXTextRange{kCaretUnit + utf16Length(kDictated), 0}))
            << "the caret is not right after the inserted text";
    }
}

TEST_P(ToolkitAccessibilityTest, FocusInsCountOnlyTheWindowGettingTheFocus) {
    auto before = app->focusInEvents();
    ASSERT_TRUE(before) << before.error().message;
    // It got the focus once to start with.
    EXPECT_GE(*before, 1);

    // Focus moving inside the window and reading through the bus: no focus-in.
    for (const auto widget : {GtkTestWidget::view, GtkTestWidget::button, GtkTestWidget::entry}) {
        ASSERT_TRUE(focusedElementAfterFocusing(widget));
    }
    EXPECT_EQ(app->focusInEvents().value_or(-1), *before);

    // Another window comes to the front and goes: the window manager gives
    // the focus back.
    {
        auto other = testing::GtkTestAppProcess::launch(MURMO_GTK_TEST_APP_PATH, {.accessible = false});
        ASSERT_TRUE(other) << other.error().message;
    }
    EXPECT_TRUE(pumpUntil([&] { return app->focusInEvents().value_or(-1) > *before; }))
        << "no focus-in counted when the window got the focus back";
}

TEST_P(ToolkitAccessibilityTest, CtrlVPostedThroughXTestPastesTheClipboardAtTheEntrysCaret) {
    const std::string pasted = "yapıştır 📋";
    auto owner = testing::ClipboardOwnerProcess::launch(MURMO_CLIPBOARD_OWNER_PATH);
    ASSERT_TRUE(owner) << owner.error().message;
    ASSERT_TRUE((*owner)->offer("UTF8_STRING", pasteboardBytes(pasted)));
    ASSERT_TRUE((*owner)->own());

    ASSERT_TRUE(app->set(GtkTestWidget::entry, "ab"));
    ASSERT_TRUE(app->focus(GtkTestWidget::entry));
    ASSERT_TRUE(app->select(GtkTestWidget::entry, 1, 1));

    ManualLoop loop;
    auto poster = XTestEventPoster::open(loop);
    ASSERT_TRUE(poster) << poster.error().message;
    auto source = (*poster)->makeEventSource();
    ASSERT_TRUE(source);
    for (const bool down : {true, false}) {
        auto event = source->makeKeyboardEvent(virtual_key::v, down);
        ASSERT_TRUE(event);
        event->flags = key_event_flags::command;
        (*poster)->post(*event);
    }

    const std::string expected = "a" + pasted + "b";
    EXPECT_TRUE(pumpUntil([&] { return app->read(GtkTestWidget::entry).value_or("") == expected; }))
        << "the entry holds '" << app->read(GtkTestWidget::entry).value_or("<unread>") << "'";
}

TEST_P(ToolkitAccessibilityTest, AnApplicationHiddenFromTheBusHasNoFocusedElement) {
    auto hidden = testing::launchTestApp(toolkit(), {.accessible = false});
    ASSERT_TRUE(hidden) << hidden.error().message;
    // Mapped and active: a toolkit on the bus has joined it by now.
    auto focused = accessibility->copyAttributeValue(accessibility->applicationElement((*hidden)->pid()),
                                                     axattr::focusedUIElement, kTimeout);
    EXPECT_EQ(focused.error, axerror::noValue);
}

INSTANTIATE_TEST_SUITE_P(Toolkits, ToolkitAccessibilityTest, ::testing::ValuesIn(testing::kTestToolkits),
                         [](const ::testing::TestParamInfo<TestToolkit>& info) {
                             return std::string(toolkitName(info.param));
                         });

// The GTK 3 application with --select-all-on-focus-in: the window getting
// the focus back selects all of the entry's text (what a paste after a focus
// flicker would replace).
TEST(ToolkitSelectAllOnFocusInTest, TheGtk3WindowGettingTheFocusBackSelectsAllOfTheEntry) {
    auto launched = testing::launchTestApp(TestToolkit::gtk3, {.selectAllOnFocusIn = true});
    ASSERT_TRUE(launched) << launched.error().message;
    auto& app = **launched;
    AtspiAccessibility accessibility;
    ASSERT_TRUE(pumpUntil([&] { return AtspiGtkAppTest::isOnTheBus(accessibility, app.pid()); }));
    ASSERT_TRUE(app.set(GtkTestWidget::entry, kAroundTheCaret));
    ASSERT_TRUE(app.focus(GtkTestWidget::entry));
    ASSERT_TRUE(app.select(GtkTestWidget::entry, kCaretCharacter, kCaretCharacter));
    const auto focusIns = app.focusInEvents();
    ASSERT_TRUE(focusIns);

    {
        auto other = testing::GtkTestAppProcess::launch(MURMO_GTK_TEST_APP_PATH, {.accessible = false});
        ASSERT_TRUE(other) << other.error().message;
    }
    ASSERT_TRUE(pumpUntil([&] { return app.focusInEvents().value_or(-1) > *focusIns; }));
    auto focused =
        accessibility.copyAttributeValue(accessibility.applicationElement(app.pid()), axattr::focusedUIElement, 2.0f);
    ASSERT_EQ(focused.error, axerror::success);
    auto range = accessibility.copyAttributeValue(std::get<AXElement>(*focused.value), axattr::selectedTextRange, 2.0f);
    ASSERT_EQ(range.error, axerror::success);
    EXPECT_EQ(std::get<AXTextRange>(*range.value), (AXTextRange{0, utf16Length(kAroundTheCaret)}));
}

}  // namespace
}  // namespace murmo
