// The accessibility backend over AT-SPI2 against a real GTK 4 application on
// the session's accessibility bus: roles, text and ranges in UTF-16, writing
// through the selection, focus (followed and found), identity, owners, and
// the time-outs a hung or exited application must not stretch; an
// unreachable bus disables the interface.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/atspi/AtspiAccessibility.h"
#include "runtime/Unicode.h"
#include "support/GtkTestAppProcess.h"
#include "support/linux/AtspiGtkAppTest.h"

namespace murmo {
namespace {

using namespace std::chrono_literals;
using testing::AtspiGtkAppTest;
using testing::GtkTestAppProcess;
using testing::GtkTestWidget;
using testing::pumpUntil;

constexpr char kDictated[] = "Grüße 👋 çok iyi";

std::int64_t utf16Length(std::string_view text) { return static_cast<std::int64_t>(*unicode::utf16Length(text)); }

class AtspiAccessibilityTest : public AtspiGtkAppTest {};

TEST_F(AtspiAccessibilityTest, EachWidgetReadsWithTheRoleAndSubroleDeliveryComparesAgainst) {
    struct Case {
        GtkTestWidget widget;
        std::string role;
        std::optional<std::string> subrole;
    };
    const std::vector<Case> cases{
        {GtkTestWidget::entry, "AXTextField", std::nullopt},
        {GtkTestWidget::view, "AXTextArea", std::nullopt},
        {GtkTestWidget::password, "AXTextField", "AXSecureTextField"},
        {GtkTestWidget::paste, "AXGroup", std::nullopt},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(static_cast<int>(item.widget));
        const auto element = focusedElementAfterFocusing(item.widget);
        ASSERT_TRUE(element);
        EXPECT_EQ(stringAttribute(element, axattr::role), item.role);
        auto subrole = accessibility->copyAttributeValue(element, axattr::subrole, kTimeout);
        if (item.subrole) {
            ASSERT_EQ(subrole.error, axerror::success);
            EXPECT_EQ(std::get<std::string>(*subrole.value), *item.subrole);
        } else {
            EXPECT_EQ(subrole.error, axerror::noValue);
        }
    }
}

TEST_F(AtspiAccessibilityTest, ValueSelectionAndRangeCountUTF16UnitsWhereTheBusCountsCharacters) {
    // Characters 1..4 are "ß👋c": 3 characters, 4 UTF-16 units after one.
    for (const auto widget : {GtkTestWidget::entry, GtkTestWidget::view}) {
        SCOPED_TRACE(static_cast<int>(widget));
        ASSERT_TRUE(app->set(widget, "aß👋cd"));
        const auto element = focusedElementAfterFocusing(widget);
        ASSERT_TRUE(element);
        ASSERT_TRUE(app->select(widget, 1, 4));
        EXPECT_EQ(stringAttribute(element, axattr::value), "aß👋cd");
        EXPECT_EQ(stringAttribute(element, axattr::selectedText), "ß👋c");
        auto range = accessibility->copyAttributeValue(element, axattr::selectedTextRange, kTimeout);
        ASSERT_EQ(range.error, axerror::success);
        EXPECT_EQ(std::get<AXTextRange>(*range.value), (AXTextRange{1, 4}));
    }
}

TEST_F(AtspiAccessibilityTest, SettingTheSelectedTextReplacesTheSelectionAndLeavesTheCaretAfterIt) {
    for (const auto widget : {GtkTestWidget::entry, GtkTestWidget::view}) {
        SCOPED_TRACE(static_cast<int>(widget));
        ASSERT_TRUE(app->set(widget, "Hello 👋 world"));
        const auto element = focusedElementAfterFocusing(widget);
        ASSERT_TRUE(element);
        ASSERT_TRUE(app->select(widget, 8, 13));  // "world"
        auto settable = accessibility->isAttributeSettable(element, axattr::selectedText, kTimeout);
        ASSERT_EQ(settable.error, axerror::success);
        EXPECT_TRUE(*settable.value);

        ASSERT_EQ(accessibility->setAttributeValue(element, axattr::selectedText, std::string(kDictated), kTimeout),
                  axerror::success);

        const std::string expected = std::string("Hello 👋 ") + kDictated;
        EXPECT_EQ(stringAttribute(element, axattr::value), expected);
        EXPECT_EQ(app->read(widget).value_or("<unread>"), expected);
        auto range = accessibility->copyAttributeValue(element, axattr::selectedTextRange, kTimeout);
        ASSERT_EQ(range.error, axerror::success);
        EXPECT_EQ(std::get<AXTextRange>(*range.value), (AXTextRange{utf16Length(expected), 0}));
    }
}

TEST_F(AtspiAccessibilityTest, TheGroupPaneAndPasswordTextAreNotWritableThroughTheSelectionWhereTheyHaveNoText) {
    const auto pane = focusedElementAfterFocusing(GtkTestWidget::paste);
    ASSERT_TRUE(pane);
    auto settable = accessibility->isAttributeSettable(pane, axattr::selectedText, kTimeout);
    ASSERT_EQ(settable.error, axerror::success);
    EXPECT_FALSE(*settable.value);
    EXPECT_EQ(accessibility->copyAttributeValue(pane, axattr::value, kTimeout).error, axerror::attributeUnsupported);
    EXPECT_EQ(accessibility->setAttributeValue(pane, axattr::selectedText, std::string("x"), kTimeout),
              axerror::attributeUnsupported);
}

TEST_F(AtspiAccessibilityTest, ElementsAreTheSameWhenLookedUpTwiceAndDifferForDifferentWidgets) {
    const auto entry = focusedElementAfterFocusing(GtkTestWidget::entry);
    const auto entryAgain = focusedElementOf(*accessibility, app->pid());
    const auto view = focusedElementAfterFocusing(GtkTestWidget::view);
    ASSERT_TRUE(entry && entryAgain && view);
    EXPECT_EQ(entry, entryAgain);
    EXPECT_EQ(entry.hash(), entryAgain.hash());
    EXPECT_NE(entry, view);

    auto entryParent = accessibility->copyAttributeValue(entry, axattr::parent, kTimeout);
    auto viewParent = accessibility->copyAttributeValue(view, axattr::parent, kTimeout);
    ASSERT_EQ(entryParent.error, axerror::success);
    ASSERT_EQ(viewParent.error, axerror::success);
    EXPECT_EQ(std::get<AXElement>(*entryParent.value), std::get<AXElement>(*viewParent.value));
    EXPECT_NE(std::get<AXElement>(*entryParent.value), entry);
}

TEST_F(AtspiAccessibilityTest, OwnerApplicationAndWindowAreTheApplicationsOwn) {
    const auto entry = focusedElementAfterFocusing(GtkTestWidget::entry);
    ASSERT_TRUE(entry);
    auto owner = accessibility->ownerPID(entry);
    ASSERT_EQ(owner.error, axerror::success);
    EXPECT_EQ(*owner.value, app->pid());

    const auto application = accessibility->applicationElement(app->pid());
    auto focusedApplication =
        accessibility->copyAttributeValue(accessibility->systemWideElement(), axattr::focusedApplication, kTimeout);
    ASSERT_EQ(focusedApplication.error, axerror::success);
    EXPECT_EQ(std::get<AXElement>(*focusedApplication.value), application);

    auto window = accessibility->copyAttributeValue(application, axattr::focusedWindow, kTimeout);
    ASSERT_EQ(window.error, axerror::success);
    const auto windowElement = std::get<AXElement>(*window.value);
    EXPECT_EQ(stringAttribute(windowElement, axattr::role), "AXWindow");
    auto windowParent = accessibility->copyAttributeValue(windowElement, axattr::parent, kTimeout);
    ASSERT_EQ(windowParent.error, axerror::success);
    EXPECT_EQ(std::get<AXElement>(*windowParent.value), application);

    // No toolkit here has the lazy-tree switch: answered as by an
    // application without it.
    EXPECT_EQ(accessibility->setAttributeValue(application, axattr::manualAccessibility, true, kTimeout),
              axerror::attributeUnsupported);
}

TEST_F(AtspiAccessibilityTest, TheSystemWideFocusFollowsFocusChangesAndFindsFocusThatWasThereBefore) {
    // The view had the focus before this backend existed: found by search.
    ASSERT_TRUE(app->focus(GtkTestWidget::view));
    AtspiAccessibility late;
    auto before = late.copyAttributeValue(late.systemWideElement(), axattr::focusedUIElement, kTimeout);
    ASSERT_EQ(before.error, axerror::success);
    EXPECT_EQ(late.copyAttributeValue(std::get<AXElement>(*before.value), axattr::role, kTimeout).value,
              AXAttributeValue(std::string("AXTextArea")));

    // Then the tracker follows: the password text's role reaches it through
    // the events alone (the probe sends nothing).
    ASSERT_TRUE(late.startFocusTracking(kTimeout));
    ASSERT_TRUE(
        focusUntilSeen(GtkTestWidget::password, GtkTestWidget::view, [&] { return late.isSecureTextFocused(); }));
    auto focused = late.copyAttributeValue(late.systemWideElement(), axattr::focusedUIElement, kTimeout);
    ASSERT_EQ(focused.error, axerror::success);
    EXPECT_EQ(late.copyAttributeValue(std::get<AXElement>(*focused.value), axattr::subrole, kTimeout).value,
              AXAttributeValue(std::string("AXSecureTextField")));
    ASSERT_TRUE(app->focus(GtkTestWidget::entry));
    EXPECT_TRUE(pumpUntil([&] { return !late.isSecureTextFocused(); }));
    focused = late.copyAttributeValue(late.systemWideElement(), axattr::focusedUIElement, kTimeout);
    ASSERT_EQ(focused.error, axerror::success);
    EXPECT_EQ(late.copyAttributeValue(std::get<AXElement>(*focused.value), axattr::role, kTimeout).value,
              AXAttributeValue(std::string("AXTextField")));
}

TEST_F(AtspiAccessibilityTest, AStartThatRanOutOfTimeFollowsTheFocusOnceTheBusAnswersWithoutBeingAskedAgain) {
    // No time at all: the bus cannot have answered. At login its on-demand
    // start can take longer than the program waits.
    AtspiAccessibility late;
    EXPECT_FALSE(late.startFocusTracking(0.0f));
    // The question stays open; its answer connects the backend on the main
    // loop, and the focus is followed from then on with nothing else called.
    ASSERT_TRUE(
        focusUntilSeen(GtkTestWidget::password, GtkTestWidget::entry, [&] { return late.isSecureTextFocused(); }));
    EXPECT_TRUE(late.isProcessTrusted());
}

TEST_F(AtspiAccessibilityTest, FocusedPasswordTextStopsCountingWhenAnotherWindowIsActiveOrItsApplicationExits) {
    ASSERT_TRUE(accessibility->startFocusTracking(kTimeout));
    ASSERT_TRUE(focusUntilSeen(GtkTestWidget::password, GtkTestWidget::entry,
                               [&] { return accessibility->isSecureTextFocused(); }));

    // Another application's window comes to the front.
    auto other = GtkTestAppProcess::launch(MURMO_GTK_TEST_APP_PATH);
    ASSERT_TRUE(other) << other.error().message;
    EXPECT_TRUE(pumpUntil([&] { return !accessibility->isSecureTextFocused(); }));
    other->reset();

    ASSERT_TRUE(app->focus(GtkTestWidget::password));
    ASSERT_TRUE(pumpUntil([&] { return accessibility->isSecureTextFocused(); }));
    app->kill();
    EXPECT_TRUE(pumpUntil([&] { return !accessibility->isSecureTextFocused(); }));
}

TEST_F(AtspiAccessibilityTest, APasswordFieldWhoseApplicationHungWhenItGotTheFocusStillCountsOnceItAnswers) {
    ASSERT_TRUE(accessibility->startFocusTracking(kTimeout));
    ASSERT_TRUE(app->focus(GtkTestWidget::entry));
    ASSERT_TRUE(pumpUntil([&] {
        return accessibility->copyAttributeValue(accessibility->systemWideElement(), axattr::focusedUIElement, kTimeout)
                   .error == axerror::success;
    }));

    // The application takes the focus and stops for longer than a role
    // question waits: the first question goes unanswered.
    ASSERT_TRUE(app->focus(GtkTestWidget::password));
    ASSERT_EQ(::kill(app->pid(), SIGSTOP), 0);
    const auto resumeAt = std::chrono::steady_clock::now() + 3s;
    bool stopped = true;
    const auto resume = [&] {
        if (stopped) ::kill(app->pid(), SIGCONT);
        stopped = false;
    };
    EXPECT_TRUE(pumpUntil(
        [&] {
            if (stopped && std::chrono::steady_clock::now() >= resumeAt) resume();
            return accessibility->isSecureTextFocused();
        },
        30s))
        << "the password field's role, asked while its application hung, was never asked again";
    resume();
}

TEST_F(AtspiAccessibilityTest, AHungApplicationCostsNoMoreThanTheTimeOutAskedFor) {
    // The application started moments ago, well inside its first 15 s.
    const auto entry = focusedElementAfterFocusing(GtkTestWidget::entry);
    ASSERT_TRUE(entry);
    ASSERT_TRUE(app->hang(3000ms));
    const auto application = accessibility->applicationElement(app->pid());
    // Each call asks for 0.2 s; the bound leaves generous slack for a loaded
    // machine and still fails the 3 s the application would take.
    const auto expectGivesUpInTime = [](const char* what, const std::function<AXError()>& call) {
        SCOPED_TRACE(what);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(call(), axerror::cannotComplete);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    };
    expectGivesUpInTime("role", [&] { return accessibility->copyAttributeValue(entry, axattr::role, 0.2f).error; });
    expectGivesUpInTime("value", [&] { return accessibility->copyAttributeValue(entry, axattr::value, 0.2f).error; });
    expectGivesUpInTime(
        "focus", [&] { return accessibility->copyAttributeValue(application, axattr::focusedUIElement, 0.2f).error; });
    expectGivesUpInTime(
        "write", [&] { return accessibility->setAttributeValue(entry, axattr::selectedText, std::string("x"), 0.2f); });
}

// Every question a batch can hold, values then settability.
const AXElementQuestions kAllQuestions{
    .values = {axattr::selectedTextRange, axattr::role, axattr::subrole, axattr::value, axattr::selectedText,
               axattr::parent},
    .settable = {axattr::selectedText, axattr::value},
};

TEST_F(AtspiAccessibilityTest, OneBatchAnswersEveryQuestionAsItsSingleCallDoes) {
    for (const auto widget :
         {GtkTestWidget::entry, GtkTestWidget::view, GtkTestWidget::password, GtkTestWidget::paste}) {
        SCOPED_TRACE(static_cast<int>(widget));
        const bool hasText = widget == GtkTestWidget::entry || widget == GtkTestWidget::view;
        if (hasText) {
            ASSERT_TRUE(app->set(widget, "aß👋cd"));
        }
        const auto element = focusedElementAfterFocusing(widget);
        ASSERT_TRUE(element);
        if (hasText) {
            ASSERT_TRUE(app->select(widget, 1, 4));
        }
        const auto answers = accessibility->readAttributes(element, kAllQuestions, kTimeout);
        ASSERT_EQ(answers.values.size(), kAllQuestions.values.size());
        ASSERT_EQ(answers.settable.size(), kAllQuestions.settable.size());
        for (std::size_t index = 0; index < kAllQuestions.values.size(); ++index) {
            const auto attribute = kAllQuestions.values[index];
            SCOPED_TRACE(attribute);
            const auto single = accessibility->copyAttributeValue(element, attribute, kTimeout);
            EXPECT_EQ(answers.values[index].error, single.error);
            EXPECT_EQ(answers.values[index].value, single.value);
        }
        for (std::size_t index = 0; index < kAllQuestions.settable.size(); ++index) {
            const auto attribute = kAllQuestions.settable[index];
            SCOPED_TRACE(attribute);
            const auto single = accessibility->isAttributeSettable(element, attribute, kTimeout);
            EXPECT_EQ(answers.settable[index].error, single.error);
            EXPECT_EQ(answers.settable[index].value, single.value);
        }
    }
}

// What a press reads of the frontmost application: its focused window, its
// focused element, and the element's answers.
struct FocusReads {
    AXResult<AXAttributeValue> window;
    AXResult<AXAttributeValue> focused;
    AXElementAnswers answers{};
};

FocusReads readFocus(Accessibility& accessibility, std::int32_t pid) {
    const auto application = accessibility.applicationElement(pid);
    FocusReads reads{
        .window = accessibility.copyAttributeValue(application, axattr::focusedWindow, AtspiGtkAppTest::kTimeout),
        .focused = accessibility.copyAttributeValue(application, axattr::focusedUIElement, AtspiGtkAppTest::kTimeout),
    };
    if (reads.focused.value) {
        reads.answers = accessibility.readAttributes(std::get<AXElement>(*reads.focused.value), kAllQuestions,
                                                     AtspiGtkAppTest::kTimeout);
    }
    return reads;
}

template <class T>
void expectSameResult(const AXResult<T>& asked, const AXResult<T>& alone) {
    EXPECT_EQ(asked.error, alone.error);
    EXPECT_EQ(asked.value, alone.value);
}

TEST_F(AtspiAccessibilityTest, ReadsAskedAheadAnswerAsTheyDoAloneAndAMovedFocusIsSearchedFor) {
    struct Case {
        GtkTestWidget lastEventNamed;
        // Focused after the tracker last heard: its event is not pumped.
        GtkTestWidget focused;
        std::optional<std::pair<int, int>> selection;
        std::string role;
    };
    const std::vector<Case> cases{
        {GtkTestWidget::entry, GtkTestWidget::entry, std::pair(1, 4), "AXTextField"},
        {GtkTestWidget::entry, GtkTestWidget::entry, std::nullopt, "AXTextField"},
        {GtkTestWidget::view, GtkTestWidget::view, std::pair(0, 2), "AXTextArea"},
        {GtkTestWidget::password, GtkTestWidget::password, std::nullopt, "AXTextField"},
        {GtkTestWidget::paste, GtkTestWidget::paste, std::nullopt, "AXGroup"},
        {GtkTestWidget::entry, GtkTestWidget::view, std::pair(1, 3), "AXTextArea"},
        {GtkTestWidget::view, GtkTestWidget::password, std::nullopt, "AXTextField"},
    };
    ASSERT_TRUE(app->set(GtkTestWidget::entry, "aß👋cd"));
    ASSERT_TRUE(app->set(GtkTestWidget::view, "aß👋cd"));
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const auto& item = cases[index];
        SCOPED_TRACE(index);
        // Found by search, the focus counts as the last event's.
        const auto named = focusedElementAfterFocusing(item.lastEventNamed);
        ASSERT_TRUE(named);
        ASSERT_TRUE(accessibility->isTrackedFocus(named));
        if (item.focused != item.lastEventNamed) {
            ASSERT_TRUE(app->focus(item.focused));
        }
        if (item.selection) {
            ASSERT_TRUE(app->select(item.focused, item.selection->first, item.selection->second));
        }

        const auto alone = readFocus(*accessibility, app->pid());
        ASSERT_EQ(alone.answers.values.size(), kAllQuestions.values.size());
        // With the element's questions, and with the window's alone.
        for (const auto& ahead : {kAllQuestions, AXElementQuestions{}}) {
            SCOPED_TRACE(ahead.values.size());
            FocusReads asked;
            {
                const auto readAhead = accessibility->readFocusAhead(app->pid(), ahead, kTimeout);
                EXPECT_TRUE(readAhead);
                asked = readFocus(*accessibility, app->pid());
            }
            ASSERT_EQ(asked.focused.error, axerror::success);
            ASSERT_EQ(asked.answers.values.size(), kAllQuestions.values.size());
            EXPECT_EQ(asked.answers.values[1].value, AXAttributeValue(item.role));
            EXPECT_EQ(item.focused == item.lastEventNamed, std::get<AXElement>(*asked.focused.value) == named);
            expectSameResult(asked.window, alone.window);
            expectSameResult(asked.focused, alone.focused);
            for (std::size_t question = 0; question < kAllQuestions.values.size(); ++question) {
                SCOPED_TRACE(kAllQuestions.values[question]);
                expectSameResult(asked.answers.values[question], alone.answers.values[question]);
            }
            for (std::size_t question = 0; question < kAllQuestions.settable.size(); ++question) {
                SCOPED_TRACE(kAllQuestions.settable[question]);
                expectSameResult(asked.answers.settable[question], alone.answers.settable[question]);
            }
        }
    }
}

TEST_F(AtspiAccessibilityTest, WhatAReadAheadDidNotHearInTimeIsAskedAgainWithTheCallersTimeOut) {
    constexpr AXMessagingTimeout kPatient = 30.0f;
    const auto entry = focusedElementAfterFocusing(GtkTestWidget::entry);
    ASSERT_TRUE(entry);
    ASSERT_TRUE(app->hang(1000ms));
    const auto readAhead = accessibility->readFocusAhead(app->pid(), kAllQuestions, 0.2f);
    const auto application = accessibility->applicationElement(app->pid());
    const auto focused = accessibility->copyAttributeValue(application, axattr::focusedUIElement, kPatient);
    ASSERT_EQ(focused.error, axerror::success);
    EXPECT_EQ(std::get<AXElement>(*focused.value), entry);
    const auto answers = accessibility->readAttributes(entry, kAllQuestions, kPatient);
    for (const auto& answer : answers.values) EXPECT_NE(answer.error, axerror::cannotComplete);
    for (const auto& answer : answers.settable) EXPECT_EQ(answer.error, axerror::success);
    EXPECT_EQ(answers.values[1].value, AXAttributeValue(std::string("AXTextField")));
}

TEST_F(AtspiAccessibilityTest, ABatchToAHungApplicationTimesOutAndOneToAnExitedApplicationFindsItGone) {
    const auto entry = focusedElementAfterFocusing(GtkTestWidget::entry);
    ASSERT_TRUE(entry);
    const auto expectEveryAnswer = [](const AXElementAnswers& answers, AXError error) {
        for (const auto& answer : answers.values) EXPECT_EQ(answer.error, error);
        for (const auto& answer : answers.settable) EXPECT_EQ(answer.error, error);
    };

    ASSERT_TRUE(app->hang(3000ms));
    expectEveryAnswer(accessibility->readAttributes(entry, kAllQuestions, 0.2f), axerror::cannotComplete);
    // Once it answers again, so does the batch.
    ASSERT_TRUE(pumpUntil([&] {
        return accessibility->readAttributes(entry, kAllQuestions, kTimeout).values[1].error == axerror::success;
    }));

    app->kill();
    ASSERT_TRUE(pumpUntil([&] {
        return accessibility->copyAttributeValue(entry, axattr::role, kTimeout).error == axerror::invalidUIElement;
    }));
    expectEveryAnswer(accessibility->readAttributes(entry, kAllQuestions, kTimeout), axerror::invalidUIElement);
}

TEST_F(AtspiAccessibilityTest, TheTrackedFocusIsTheObjectTheLastFocusEventNamed) {
    ASSERT_TRUE(accessibility->startFocusTracking(kTimeout));
    const auto entry = focusedElementAfterFocusing(GtkTestWidget::entry);
    const auto view = focusedElementAfterFocusing(GtkTestWidget::view);
    ASSERT_TRUE(entry);
    ASSERT_TRUE(view);
    ASSERT_TRUE(focusUntilSeen(GtkTestWidget::entry, GtkTestWidget::view,
                               [&] { return accessibility->isTrackedFocus(entry); }));
    ASSERT_TRUE(app->focus(GtkTestWidget::view));
    EXPECT_TRUE(
        pumpUntil([&] { return accessibility->isTrackedFocus(view) && !accessibility->isTrackedFocus(entry); }));
    // Only objects are ever the tracked focus.
    EXPECT_FALSE(accessibility->isTrackedFocus(accessibility->applicationElement(app->pid())));
    EXPECT_FALSE(accessibility->isTrackedFocus(accessibility->systemWideElement()));
}

TEST_F(AtspiAccessibilityTest, AnExitedApplicationsElementsAreInvalidAtOnce) {
    const auto entry = focusedElementAfterFocusing(GtkTestWidget::entry);
    ASSERT_TRUE(entry);
    const auto pid = app->pid();
    app->kill();
    // The bus notices the closed connection a moment later.
    EXPECT_TRUE(pumpUntil([&] {
        return accessibility->copyAttributeValue(entry, axattr::role, kTimeout).error == axerror::invalidUIElement;
    }));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(accessibility->copyAttributeValue(entry, axattr::value, 5.0f).error, axerror::invalidUIElement);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    EXPECT_EQ(
        accessibility->copyAttributeValue(accessibility->applicationElement(pid), axattr::focusedUIElement, kTimeout)
            .error,
        axerror::invalidUIElement);
}

TEST(AtspiAccessibilityWithoutAccessibilityTest, AnApplicationThatHidesFromTheBusHasNoFocusedElement) {
    auto launched = GtkTestAppProcess::launch(MURMO_GTK_TEST_APP_PATH, {.accessible = false});
    ASSERT_TRUE(launched) << launched.error().message;
    auto& app = **launched;
    AtspiAccessibility accessibility;
    // Nothing here has started the accessibility bus yet: it starts on
    // demand, slowly on a busy machine, and is trusted once it answers.
    ASSERT_TRUE(pumpUntil([&] { return accessibility.isProcessTrusted(); }));
    {
        // An accessible application started after it has joined the bus: the
        // hidden one, started first, would have joined by now if it were
        // going to.
        auto witness = GtkTestAppProcess::launch(MURMO_GTK_TEST_APP_PATH);
        ASSERT_TRUE(witness) << witness.error().message;
        ASSERT_TRUE(pumpUntil([&] { return AtspiGtkAppTest::isOnTheBus(accessibility, (*witness)->pid()); }));
        auto focused = accessibility.copyAttributeValue(accessibility.applicationElement(app.pid()),
                                                        axattr::focusedUIElement, 2.0f);
        EXPECT_EQ(focused.error, axerror::noValue);
    }
    // With the witness gone (the bus notices a moment later), no focus is on
    // the bus anywhere.
    EXPECT_TRUE(pumpUntil([&] {
        return accessibility.copyAttributeValue(accessibility.systemWideElement(), axattr::focusedUIElement, 2.0f)
                   .error == axerror::noValue;
    }));
    // As an application without the attribute answers.
    EXPECT_EQ(accessibility.setAttributeValue(accessibility.applicationElement(app.pid()), axattr::manualAccessibility,
                                              true, 2.0f),
              axerror::attributeUnsupported);
}

TEST(AtspiAccessibilityWithoutBusTest, AnUnreachableAccessibilityBusIsNotTrustedAndDisablesTheInterface) {
    // The bus address comes from the environment first; restored on every
    // way out.
    struct BusAddressOverride {
        std::optional<std::string> saved;
        BusAddressOverride() {
            if (const char* value = std::getenv("AT_SPI_BUS_ADDRESS")) saved = value;
            ::setenv("AT_SPI_BUS_ADDRESS", "unix:path=/nonexistent/murmo-accessibility-bus", 1);
        }
        ~BusAddressOverride() {
            if (saved) {
                ::setenv("AT_SPI_BUS_ADDRESS", saved->c_str(), 1);
            } else {
                ::unsetenv("AT_SPI_BUS_ADDRESS");
            }
        }
    } unreachable;
    AtspiAccessibility accessibility;
    EXPECT_FALSE(accessibility.isProcessTrusted());
    EXPECT_FALSE(accessibility.isProcessTrustedWithPrompt());
    EXPECT_FALSE(accessibility.startFocusTracking(1.0f));
    EXPECT_EQ(accessibility.copyAttributeValue(accessibility.systemWideElement(), axattr::focusedUIElement, 1.0f).error,
              axerror::apiDisabled);
    EXPECT_EQ(accessibility
                  .copyAttributeValue(accessibility.applicationElement(static_cast<std::int32_t>(::getpid())),
                                      axattr::focusedUIElement, 1.0f)
                  .error,
              axerror::apiDisabled);
}

}  // namespace
}  // namespace murmo
