#pragma once

// The pointer's presses, releases and motion over a panel's window, read as
// XInput 2 events so that smooth-scrolling devices give their fine-grained
// scroll: core events only know the wheel's notches (buttons 4 and 5). Once
// XInput 2 presses are selected the server sends the window no core presses,
// and the press's implicit grab brings its motion and release as XInput 2
// too (even outside the window), so all three are read here.
//
// A device that scrolls smoothly reports both the valuator's movement and
// emulated button 4/5 presses for older clients; the emulated ones are
// dropped so that a scroll counts once. A plain wheel's presses pass as they
// are.
//
// Works on a connection the caller owns and reads (the toolkit's own, which
// has already negotiated XInput 2.2 or later): the caller hands it every
// event of the connection.

#include <functional>
#include <optional>
#include <vector>

#include "platform/linux/x11/X11ScrollValuators.h"

struct _XDisplay;
using Display = _XDisplay;
union _XEvent;

namespace murmo {

struct X11PanelPointerEvent {
    enum class Kind { press, motion, release };
    Kind kind = Kind::motion;
    // The button of a press or release.
    unsigned button = 0;
    // Window pixels from its top left.
    int x = 0;
    int y = 0;
    // The server time of the event.
    unsigned long time = 0;
    // Whether the left button was down when the event happened.
    bool leftHeld = false;
    // A motion's smooth scroll, in wheel steps (positive scrolls down).
    double scrollSteps = 0;
};

class X11PanelPointer {
public:
    // A device's vertical scroll axes.
    using AxisQuery = std::function<std::vector<X11ScrollValuators::Axis>(int device)>;

    // Selects the window's XInput 2 presses, releases and motion. `axes`
    // answers a device's scroll axes; by default the server is asked, once
    // per device.
    X11PanelPointer(Display* display, unsigned long window, AxisQuery axes = {});

    // The pointer event `event` is for the window; nothing for any other
    // event and for emulated wheel presses. A device's change or removal,
    // reported on any window, makes it asked about anew.
    std::optional<X11PanelPointerEvent> translate(const _XEvent& event);
    // The pointer came into the window: what smooth axes report next is a
    // new start.
    void pointerEntered() { valuators_.forgetPositions(); }

    // The vertical scroll axes the server reports for `device`.
    static std::vector<X11ScrollValuators::Axis> serverAxes(Display* display, int device);

private:
    Display* display_;
    unsigned long window_;
    int opcode_ = -1;
    AxisQuery axes_;
    X11ScrollValuators valuators_;
};

}  // namespace murmo
