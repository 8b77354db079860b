// One batched reading of an element against the single reads it stands in
// for: the same answers must give the same decisions (secure, paste-capable,
// the selection, the role), and a gone element must be told apart from a
// slow one.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FocusDesktopFixture.h"
#include "delivery/FocusElementReading.h"

namespace murmo::testing {
namespace {

class FocusElementReadingTest : public FocusDesktopTest {
protected:
    std::shared_ptr<FocusCapture> checks = std::make_shared<FocusCapture>(FocusCapturePorts{
        .loop = loop,
        .accessibility = ports.accessibility,
        .workspace = ports.workspace,
        .processInfo = ports.processInfo,
        .inputActivity = ports.inputActivity,
        .log = Logger("focus", logs),
    });
    SimHost host = launchEditor();

    FocusElementReading read(SimElementID id, AXMessagingTimeout timeout = FocusCapture::kDefaultTimeout) {
        return FocusElementReading::read(ports.accessibility, desktop.axElement(id), timeout);
    }

    // The batched reading decides as the single reads, asked one by one.
    void expectSameDecisionsAsSingleReads(SimElementID id, AXMessagingTimeout timeout) {
        const auto element = desktop.axElement(id);
        const auto reading = read(id, timeout);
        EXPECT_EQ(reading.isSecure(), checks->secureState(element, std::nullopt, timeout));
        EXPECT_EQ(reading.isPasteCapable(), checks->pasteCapability(element, std::nullopt, timeout));
        EXPECT_EQ(reading.selectedRange, checks->selectedTextRange(element, std::nullopt, timeout));
        EXPECT_EQ(reading.role, checks->stringAttribute(element, axattr::role, std::nullopt, timeout));
        EXPECT_EQ(reading.value, std::nullopt) << "the text was read without being asked for";
        // With the text: the same decisions, and the text the single read gives.
        const auto withText =
            FocusElementReading::read(ports.accessibility, element, timeout, FocusElementReading::Text::included);
        EXPECT_EQ(withText.value, checks->stringAttribute(element, axattr::value, std::nullopt, timeout));
        EXPECT_EQ(withText.isPasteCapable(), reading.isPasteCapable());
        EXPECT_EQ(withText.selectedRange, reading.selectedRange);
        EXPECT_EQ(withText.gone, reading.gone);
    }
};

TEST_F(FocusElementReadingTest, DecidesAsTheSingleReadsForEveryKindOfElement) {
    struct Case {
        std::string name;
        SimElementSetup setup;
        bool secure;
        bool pasteCapable;
    };
    const std::vector<Case> cases{
        {"text field with a caret",
         {.role = "AXTextField",
          .value = "hi",
          .selectedRange = AXTextRange{2, 0},
          .valueSettable = true,
          .selectedTextSettable = true},
         false,
         true},
        {"secure by role", {.role = "AXSecureTextField", .value = ""}, true, false},
        {"secure by subrole", {.role = "AXTextField", .subrole = "AXSecureTextField"}, true, true},
        {"button", {.role = "AXButton"}, false, false},
        {"group with a settable value", {.role = "AXGroup", .valueSettable = true}, false, true},
        {"group without one", {.role = "AXGroup"}, false, false},
        {"settable selection only", {.role = "AXStaticText", .selectedTextSettable = true}, false, true},
        {"no role at all", {}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto id = desktop.addElement(host.window, c.setup);
        const auto reading = read(id);
        EXPECT_EQ(reading.isSecure(), c.secure);
        EXPECT_EQ(reading.isPasteCapable(), c.pasteCapable);
        EXPECT_FALSE(reading.gone);
        expectSameDecisionsAsSingleReads(id, FocusCapture::kDefaultTimeout);
    }
}

TEST_F(FocusElementReadingTest, AGoneElementIsToldApartFromOneTooSlowToAnswerAndNeitherCanTakeAPaste) {
    // Too slow: every answer is a time-out, read as "no" just as the single
    // reads read it, and the element is not taken for gone.
    desktop.model().processes.at(host.pid).messageCost = 1s;
    const auto slow = read(host.field, 0.2f);
    EXPECT_FALSE(slow.gone);
    EXPECT_FALSE(slow.isPasteCapable());
    EXPECT_EQ(slow.selectedRange, std::nullopt);
    expectSameDecisionsAsSingleReads(host.field, 0.2f);

    desktop.model().processes.at(host.pid).messageCost = 0ms;
    desktop.model().elements.erase(host.field);
    const auto gone = read(host.field);
    EXPECT_TRUE(gone.gone);
    EXPECT_FALSE(gone.isPasteCapable());
    EXPECT_FALSE(gone.isSecure());
    expectSameDecisionsAsSingleReads(host.field, FocusCapture::kDefaultTimeout);
}

}  // namespace
}  // namespace murmo::testing
