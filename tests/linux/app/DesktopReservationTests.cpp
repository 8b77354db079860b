// The reservation at a key press on the Linux desktop's ports, against a
// real GTK 4 application: where the focus tracker names the focused element,
// its facts are asked in one go, and the reservation decides as it does when
// it has to search the application's tree for the focus (a field with a
// caret, one with a selection, a password field, a button); a focus the
// tracker names but that moved on since is searched for.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "DesktopDeliveryFixture.h"
#include "delivery/CaptureFailure.h"
#include "platform/linux/atspi/AtspiAccessibility.h"

namespace murmo::testing {
namespace {

class DesktopReservationTest : public DesktopDeliveryTest {
protected:
    // The application's focused element as a port of its own reads it: the
    // stack's tracker learns nothing of it.
    AXElement focusedElementOf(const GtkTestAppProcess& application) {
        auto focused =
            probe.copyAttributeValue(probe.applicationElement(application.pid()), axattr::focusedUIElement, 2.0f);
        if (focused.error != axerror::success || !focused.value) return {};
        const auto* element = std::get_if<AXElement>(&*focused.value);
        return element ? *element : AXElement();
    }

    // The reservation gives the application a short time to answer; on a
    // loaded machine it may answer later, and the reservation then says
    // warming, as a user's press would. What these tests compare is the
    // decision an answered reservation gives, so they ask again until one is.
    FocusReservation decidedReservation() {
        constexpr int kAttempts = 20;
        auto reservation = reserve();
        for (int attempt = 1; attempt < kAttempts && reservation.kind() == FocusReservation::Kind::warming; ++attempt) {
            reservation = reserve();
        }
        return reservation;
    }

    AtspiAccessibility probe;
};

void expectSameDecision(const FocusReservation& tracked, const FocusReservation& searched) {
    ASSERT_EQ(tracked.kind(), searched.kind());
    EXPECT_EQ(tracked.failure(), searched.failure());
    if (const auto* snapshot = tracked.snapshot()) {
        const auto& other = *searched.snapshot();
        EXPECT_EQ(snapshot->element, other.element);
        EXPECT_EQ(snapshot->elementPID, other.elementPID);
        EXPECT_EQ(snapshot->selectedRange, other.selectedRange);
        EXPECT_EQ(snapshot->focusedWindow, other.focusedWindow);
    }
    if (const auto* pin = tracked.pin()) {
        EXPECT_EQ(pin->focusedWindow, searched.pin()->focusedWindow);
        EXPECT_EQ(pin->manualAccessibilityRequested, searched.pin()->manualAccessibilityRequested);
    }
}

TEST_F(DesktopReservationTest, TheTrackedFocusDecidesAsASearchOfTheApplicationsTreeDoes) {
    struct Case {
        GtkTestWidget widget;
        std::string text;
        std::pair<int, int> selection;
        FocusReservation::Kind kind;
        std::optional<CaptureFailure> failure;
        std::optional<AXTextRange> range;
    };
    // "aß👋cd": characters 1..4 are 4 UTF-16 units after 1.
    const std::vector<Case> cases{
        {GtkTestWidget::entry,
         "Notes: the quarterly numbers",
         {7, 7},
         FocusReservation::Kind::ready,
         std::nullopt,
         AXTextRange{7, 0}},
        {GtkTestWidget::view, "aß👋cd", {1, 4}, FocusReservation::Kind::ready, std::nullopt, AXTextRange{1, 4}},
        {GtkTestWidget::password, "", {0, 0}, FocusReservation::Kind::failed, CaptureFailure::secureField, {}},
        {GtkTestWidget::button, "", {0, 0}, FocusReservation::Kind::failed, CaptureFailure::notEditable, {}},
    };
    auto app = launchApplication(GtkTestWidget::entry);
    ASSERT_TRUE(app);
    for (const auto& item : cases) {
        SCOPED_TRACE(static_cast<int>(item.widget));
        if (!item.text.empty()) {
            ASSERT_TRUE(app->set(item.widget, item.text));
        }
        ASSERT_TRUE(app->focus(item.widget));
        if (!item.text.empty()) {
            ASSERT_TRUE(app->select(item.widget, item.selection.first, item.selection.second));
        }
        const auto element = focusedElementOf(*app);
        ASSERT_TRUE(element);
        // A stack that heard no focus event: its reservation searches the
        // tree, and the tracker takes what it found.
        openStack();
        ASSERT_FALSE(ports->accessibility.isTrackedFocus(element));
        const auto searched = decidedReservation();
        ASSERT_TRUE(ports->accessibility.isTrackedFocus(element));
        const auto tracked = decidedReservation();

        EXPECT_EQ(tracked.kind(), item.kind);
        EXPECT_EQ(tracked.failure(), item.failure);
        if (const auto* snapshot = tracked.snapshot()) {
            EXPECT_EQ(snapshot->element, element);
            EXPECT_EQ(snapshot->selectedRange, item.range);
            EXPECT_TRUE(snapshot->focusedWindow);
        }
        expectSameDecision(tracked, searched);
    }
}

TEST_F(DesktopReservationTest, AFocusTheTrackerNamesButThatMovedOnIsSearchedFor) {
    auto app = launchApplication(GtkTestWidget::entry, "Notes");
    ASSERT_TRUE(app);
    ASSERT_TRUE(app->set(GtkTestWidget::view, "aß👋cd"));
    const auto entry = focusedElementOf(*app);
    ASSERT_TRUE(entry);
    ASSERT_EQ(decidedReservation().kind(), FocusReservation::Kind::ready);
    ASSERT_TRUE(ports->accessibility.isTrackedFocus(entry));

    // The view takes the focus; its event is not pumped, so the tracker still
    // names the entry.
    ASSERT_TRUE(app->focus(GtkTestWidget::view));
    ASSERT_TRUE(app->select(GtkTestWidget::view, 1, 4));
    const auto view = focusedElementOf(*app);
    ASSERT_TRUE(view);
    ASSERT_NE(view, entry);
    ASSERT_TRUE(ports->accessibility.isTrackedFocus(entry));
    const auto stale = decidedReservation();
    ASSERT_TRUE(stale.snapshot());
    EXPECT_EQ(stale.snapshot()->element, view);
    EXPECT_EQ(stale.snapshot()->selectedRange, (AXTextRange{1, 4}));
    EXPECT_TRUE(ports->accessibility.isTrackedFocus(view));

    openStack();
    expectSameDecision(stale, decidedReservation());
}

}  // namespace
}  // namespace murmo::testing
