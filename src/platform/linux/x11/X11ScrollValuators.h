#pragma once

// What a smooth-scrolling pointer (a touchpad, a free-spinning wheel) tells a
// window: not notches but the position of a scroll valuator, whose change
// since the device's previous report is the scroll, one `increment` of it a
// notch. This keeps each device's vertical scroll axes and the position each
// last reported, and turns a new report into wheel steps. Plain bookkeeping,
// fed by the panel's XInput 2 events (X11PanelPointer).

#include <map>
#include <optional>
#include <span>
#include <vector>

namespace murmo {

class X11ScrollValuators {
public:
    struct Axis {
        int valuator = 0;
        // The valuator's change that is one notch; negative on an inverted axis.
        double increment = 1;
    };
    struct Reading {
        int valuator = 0;
        double value = 0;
    };

    bool knowsDevice(int device) const { return devices_.contains(device); }
    // The device's vertical scroll axes (none for a device without any);
    // positions it reported before are forgotten.
    void setVerticalAxes(int device, std::vector<Axis> axes);
    // A device that changed or went away is asked about anew.
    void forgetDevice(int device) { devices_.erase(device); }
    void forgetAllDevices() { devices_.clear(); }
    // Where the axes stand is unknown once the pointer was elsewhere: what a
    // device reports next starts anew rather than scrolling by all it moved
    // meanwhile.
    void forgetPositions();

    // The wheel steps of the device's vertical axes among `readings` since
    // its last report of each (positive scrolls down, as button 5 does), and
    // remembers them. An axis reported for the first time scrolls nothing.
    double verticalSteps(int device, std::span<const Reading> readings);

private:
    struct TrackedAxis {
        Axis axis;
        std::optional<double> position;
    };
    std::map<int, std::vector<TrackedAxis>> devices_;
};

}  // namespace murmo
