#include <gtest/gtest.h>

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/x11/X11PanelPointer.h"
#include "platform/linux/x11/X11ScrollValuators.h"

// Last: Xlib's macros must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace murmo {
namespace {

using Axis = X11ScrollValuators::Axis;
using Reading = X11ScrollValuators::Reading;

// Each case: a device with a vertical axis on valuator 3 (15 units a notch)
// and one inverted on valuator 5, then its reports in order with the steps
// each is expected to give.
struct ScrollCase {
    std::string name;
    std::vector<std::vector<Reading>> reports;
    std::vector<double> steps;
    bool forgetPositionsAfterFirst = false;
};

TEST(X11ScrollValuatorsTest, StepsAreEachAxisMovementSinceItsLastReportInNotches) {
    const std::vector<ScrollCase> cases{
        {"the first report only sets where the axis stands", {{{3, 100}}, {{3, 130}}}, {0, 2}},
        {"a fraction of a notch scrolls a fraction of a step",
         {{{3, 100}}, {{3, 105}}, {{3, 100}}},
         {0, 1.0 / 3, -1.0 / 3}},
        {"an inverted axis scrolls the other way", {{{5, 0}}, {{5, 30}}}, {0, -2}},
        {"both axes in one report add up", {{{3, 0}, {5, 0}}, {{3, 15}, {5, -15}}}, {0, 2}},
        {"valuators that are no scroll axis count nothing", {{{0, 7}, {3, 0}}, {{0, 900}, {1, 4}}}, {0, 0}},
        {"an axis not in a report keeps its position", {{{3, 0}}, {{0, 1}}, {{3, 15}}}, {0, 0, 1}},
        {"after the pointer was elsewhere the axis starts anew", {{{3, 0}}, {{3, 300}}, {{3, 315}}}, {0, 0, 1}, true},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        X11ScrollValuators valuators;
        valuators.setVerticalAxes(9, {{3, 15}, {5, -15}, {7, 0}});
        for (std::size_t index = 0; index < testCase.reports.size(); ++index) {
            EXPECT_DOUBLE_EQ(valuators.verticalSteps(9, testCase.reports[index]), testCase.steps[index]) << index;
            if (index == 0 && testCase.forgetPositionsAfterFirst) valuators.forgetPositions();
        }
    }
}

TEST(X11ScrollValuatorsTest, DevicesKeepTheirOwnAxesAndAForgottenDeviceScrollsNothing) {
    X11ScrollValuators valuators;
    valuators.setVerticalAxes(9, {{3, 15}});
    valuators.setVerticalAxes(10, {{3, 1}});
    const std::array<Reading, 1> at0{{{3, 0}}};
    const std::array<Reading, 1> at15{{{3, 15}}};
    valuators.verticalSteps(9, at0);
    valuators.verticalSteps(10, at0);
    EXPECT_DOUBLE_EQ(valuators.verticalSteps(9, at15), 1);
    EXPECT_DOUBLE_EQ(valuators.verticalSteps(10, at15), 15);

    valuators.forgetDevice(9);
    EXPECT_FALSE(valuators.knowsDevice(9));
    EXPECT_DOUBLE_EQ(valuators.verticalSteps(9, at0), 0);
    // A device without scroll axes is known: it is not asked about again.
    valuators.setVerticalAxes(11, {});
    EXPECT_TRUE(valuators.knowsDevice(11));
}

// The panel pointer reading XInput 2 events as the toolkit's connection hands
// them over: a real window and the server's XInput opcode, events made here.
class X11PanelPointerTest : public ::testing::Test {
protected:
    static constexpr int kTouchpad = 12;
    static constexpr int kScrollValuator = 3;

    void SetUp() override {
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr) << "the test desktop's X server";
        int event = 0;
        int error = 0;
        ASSERT_TRUE(XQueryExtension(display_, "XInputExtension", &opcode_, &event, &error));
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 10, 10, 0, 0, 0);
        pointer_.emplace(display_, window_, [this](int device) {
            ++axisQueries_[device];
            return device == kTouchpad ? std::vector<Axis>{{kScrollValuator, 10}} : std::vector<Axis>{};
        });
    }
    void TearDown() override {
        pointer_.reset();
        if (display_) {
            XDestroyWindow(display_, window_);
            XCloseDisplay(display_);
        }
    }

    // An XInput 2 event as the connection hands it over, its data read.
    XEvent cookie(int type, void* data) const {
        XEvent event{};
        event.xcookie.type = GenericEvent;
        event.xcookie.extension = opcode_;
        event.xcookie.evtype = type;
        event.xcookie.data = data;
        return event;
    }
    std::optional<X11PanelPointerEvent> deliver(int type, XIDeviceEvent device) {
        device.evtype = type;
        device.event = window_;
        return pointer_->translate(cookie(type, &device));
    }
    static XIDeviceEvent button(int button, int flags = 0) {
        XIDeviceEvent device{};
        device.detail = button;
        device.flags = flags;
        device.event_x = 4.6;
        device.event_y = 7.2;
        device.time = 1234;
        device.sourceid = kTouchpad;
        return device;
    }
    // A touchpad's motion reporting its scroll valuator at `position`.
    std::optional<X11PanelPointerEvent> scrollTo(double position) {
        XIDeviceEvent device{};
        device.sourceid = kTouchpad;
        std::array<unsigned char, 1> mask{};
        XISetMask(mask.data(), kScrollValuator);
        device.valuators = {.mask_len = static_cast<int>(mask.size()), .mask = mask.data(), .values = &position};
        return deliver(XI_Motion, device);
    }

    Display* display_ = nullptr;
    int opcode_ = 0;
    Window window_ = 0;
    std::map<int, int> axisQueries_;
    std::optional<X11PanelPointer> pointer_;
};

TEST_F(X11PanelPointerTest, PressesPassWithTheirButtonAndPointButAWheelNotchEmulatedForASmoothScrollIsDropped) {
    const auto press = deliver(XI_ButtonPress, button(1));
    ASSERT_TRUE(press);
    EXPECT_EQ(press->kind, X11PanelPointerEvent::Kind::press);
    EXPECT_EQ(press->button, 1U);
    EXPECT_EQ(press->x, 4);
    EXPECT_EQ(press->y, 7);
    EXPECT_EQ(press->time, 1234U);

    // A plain wheel's notch is a press of button 5; the same press emulated
    // beside a smooth scroll would scroll twice.
    ASSERT_TRUE(deliver(XI_ButtonPress, button(5)));
    EXPECT_FALSE(deliver(XI_ButtonPress, button(5, XIPointerEmulated)));
    EXPECT_FALSE(deliver(XI_ButtonRelease, button(4, XIPointerEmulated)));
    // Emulation only ever concerns the wheel's buttons.
    EXPECT_TRUE(deliver(XI_ButtonPress, button(1, XIPointerEmulated)));

    auto elsewhere = button(1);
    elsewhere.event = window_ + 1;
    EXPECT_FALSE(pointer_->translate(cookie(XI_ButtonPress, &elsewhere))) << "another window's press";
}

TEST_F(X11PanelPointerTest, ATouchpadsScrollValuatorScrollsByItsIncrementsAndTheLeftButtonIsSeenHeld) {
    EXPECT_DOUBLE_EQ(scrollTo(50)->scrollSteps, 0);
    EXPECT_DOUBLE_EQ(scrollTo(65)->scrollSteps, 1.5);
    EXPECT_DOUBLE_EQ(scrollTo(60)->scrollSteps, -0.5);
    EXPECT_EQ(axisQueries_[kTouchpad], 1) << "a device's axes are asked for once";

    pointer_->pointerEntered();
    EXPECT_DOUBLE_EQ(scrollTo(500)->scrollSteps, 0) << "what it moved while elsewhere is no scroll";

    XIDeviceEvent held{};
    std::array<unsigned char, 1> buttons{};
    XISetMask(buttons.data(), 1);
    held.buttons = {.mask_len = static_cast<int>(buttons.size()), .mask = buttons.data()};
    const auto motion = deliver(XI_Motion, held);
    ASSERT_TRUE(motion);
    EXPECT_EQ(motion->kind, X11PanelPointerEvent::Kind::motion);
    EXPECT_TRUE(motion->leftHeld);
    EXPECT_DOUBLE_EQ(motion->scrollSteps, 0);
}

TEST_F(X11PanelPointerTest, ADeviceThatChangedIsAskedForItsAxesAgainButNotForASlaveSwitch) {
    scrollTo(0);
    const auto changed = [&](int reason) {
        XIDeviceChangedEvent change{};
        change.deviceid = kTouchpad;
        change.reason = reason;
        EXPECT_FALSE(pointer_->translate(cookie(XI_DeviceChanged, &change)));
    };
    changed(XISlaveSwitch);
    scrollTo(10);
    EXPECT_EQ(axisQueries_[kTouchpad], 1);
    changed(XIDeviceChange);
    EXPECT_DOUBLE_EQ(scrollTo(20)->scrollSteps, 0) << "a changed device starts anew";
    EXPECT_EQ(axisQueries_[kTouchpad], 2);
}

}  // namespace
}  // namespace murmo
