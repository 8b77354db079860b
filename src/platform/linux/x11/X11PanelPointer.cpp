#include "platform/linux/x11/X11PanelPointer.h"

#include <utility>

// Last: Xlib's macros must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace murmo {

namespace {

constexpr int kFirstWheelButton = 4;
constexpr int kLastWheelButton = 7;

bool isEmulatedWheelPress(const XIDeviceEvent& event) {
    return event.detail >= kFirstWheelButton && event.detail <= kLastWheelButton &&
           (event.flags & XIPointerEmulated) != 0;
}

X11PanelPointerEvent pointerEvent(const XIDeviceEvent& event, X11PanelPointerEvent::Kind kind) {
    return {.kind = kind,
            .button = kind == X11PanelPointerEvent::Kind::motion ? 0U : static_cast<unsigned>(event.detail),
            .x = static_cast<int>(event.event_x),
            .y = static_cast<int>(event.event_y),
            .time = event.time,
            .leftHeld = event.buttons.mask_len > 0 && XIMaskIsSet(event.buttons.mask, 1),
            .scrollSteps = 0};
}

// The values are packed: one for each bit set in the mask, in order.
std::vector<X11ScrollValuators::Reading> readingsOf(const XIValuatorState& state) {
    std::vector<X11ScrollValuators::Reading> readings;
    int packed = 0;
    for (int valuator = 0; valuator < state.mask_len * 8; ++valuator) {
        if (XIMaskIsSet(state.mask, valuator)) readings.push_back({valuator, state.values[packed++]});
    }
    return readings;
}

}  // namespace

X11PanelPointer::X11PanelPointer(Display* display, unsigned long window, AxisQuery axes)
    : display_(display), window_(window), axes_(std::move(axes)) {
    if (!axes_) axes_ = [display](int device) { return serverAxes(display, device); };
    int event = 0;
    int error = 0;
    if (!XQueryExtension(display_, "XInputExtension", &opcode_, &event, &error)) {
        opcode_ = -1;
        return;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_ButtonPress);
    XISetMask(bits, XI_ButtonRelease);
    XISetMask(bits, XI_Motion);
    XIEventMask mask{.deviceid = XIAllMasterDevices, .mask_len = sizeof(bits), .mask = bits};
    XISelectEvents(display_, window_, &mask, 1);
}

std::optional<X11PanelPointerEvent> X11PanelPointer::translate(const XEvent& event) {
    const auto& cookie = event.xcookie;
    if (cookie.type != GenericEvent || cookie.extension != opcode_ || !cookie.data) return std::nullopt;
    switch (cookie.evtype) {
        case XI_DeviceChanged: {
            // A master taking on another slave's classes changes no slave.
            const auto& changed = *static_cast<const XIDeviceChangedEvent*>(cookie.data);
            if (changed.reason == XIDeviceChange) valuators_.forgetDevice(changed.deviceid);
            return std::nullopt;
        }
        case XI_HierarchyChanged: valuators_.forgetAllDevices(); return std::nullopt;
        case XI_ButtonPress:
        case XI_ButtonRelease:
        case XI_Motion: break;
        default: return std::nullopt;
    }
    const auto& device = *static_cast<const XIDeviceEvent*>(cookie.data);
    if (device.event != window_) return std::nullopt;
    switch (cookie.evtype) {
        case XI_ButtonPress:
            if (isEmulatedWheelPress(device)) return std::nullopt;
            return pointerEvent(device, X11PanelPointerEvent::Kind::press);
        case XI_ButtonRelease:
            if (isEmulatedWheelPress(device)) return std::nullopt;
            return pointerEvent(device, X11PanelPointerEvent::Kind::release);
        default: {
            // Scroll axes are the slave's, whichever master it moves.
            const int source = device.sourceid;
            if (!valuators_.knowsDevice(source)) valuators_.setVerticalAxes(source, axes_(source));
            auto motion = pointerEvent(device, X11PanelPointerEvent::Kind::motion);
            motion.scrollSteps = valuators_.verticalSteps(source, readingsOf(device.valuators));
            return motion;
        }
    }
}

std::vector<X11ScrollValuators::Axis> X11PanelPointer::serverAxes(Display* display, int device) {
    std::vector<X11ScrollValuators::Axis> axes;
    int count = 0;
    XIDeviceInfo* info = XIQueryDevice(display, device, &count);
    for (int index = 0; info && index < count; ++index) {
        for (int c = 0; c < info[index].num_classes; ++c) {
            const auto* any = info[index].classes[c];
            if (any->type != XIScrollClass) continue;
            const auto* scroll = reinterpret_cast<const XIScrollClassInfo*>(any);
            if (scroll->scroll_type == XIScrollTypeVertical) axes.push_back({scroll->number, scroll->increment});
        }
    }
    if (info) XIFreeDeviceInfo(info);
    return axes;
}

}  // namespace murmo
