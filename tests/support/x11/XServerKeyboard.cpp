#include "XServerKeyboard.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string_view>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/sync.h>

namespace murmo::testing {

namespace {

constexpr char kDomain[] = "XServerKeyboard";

// The first keyboard the server has of its own: a slave keyboard that is not
// the XTEST device.
int findServerKeyboard(Display* display) {
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
    int found = 0;
    for (int i = 0; i < count && found == 0; ++i) {
        const std::string_view name(devices[i].name);
        if (devices[i].use == XISlaveKeyboard && name.find("XTEST") == std::string_view::npos) {
            found = devices[i].deviceid;
        }
    }
    XIFreeDeviceInfo(devices);
    return found;
}

// How long a user holds a key to see it repeat a few times: the server's
// repeat delay and three intervals, as the keyboard's controls say (a second
// or so).
std::chrono::milliseconds repeatHold(Display* display) {
    std::chrono::milliseconds hold{1000};
    if (XkbDescPtr keyboard = XkbAllocKeyboard()) {
        if (XkbGetControls(display, XkbRepeatKeysMask, keyboard) == Success && keyboard->ctrls) {
            hold = std::chrono::milliseconds(keyboard->ctrls->repeat_delay + 3 * keyboard->ctrls->repeat_interval);
        }
        XkbFreeKeyboard(keyboard, 0, True);
    }
    return hold;
}

// The SYNC extension's counter of the server's own clock, in milliseconds.
std::optional<XSyncCounter> serverTimeCounter(Display* display) {
    int count = 0;
    XSyncSystemCounter* counters = XSyncListSystemCounters(display, &count);
    std::optional<XSyncCounter> found;
    for (int i = 0; i < count && !found; ++i) {
        if (std::string_view(counters[i].name) == "SERVERTIME") found = counters[i].counter;
    }
    if (counters) XSyncFreeSystemCounterList(counters);
    return found;
}

// An alarm that rings once, when the server's clock has gone `after` on
// from now.
std::optional<XSyncAlarm> alarmAfter(Display* display, XSyncCounter serverTime, std::chrono::milliseconds after) {
    XSyncValue now;
    if (!XSyncQueryCounter(display, serverTime, &now)) return std::nullopt;
    XSyncValue span;
    XSyncIntToValue(&span, static_cast<int>(after.count()));
    XSyncAlarmAttributes attributes{};
    attributes.trigger.counter = serverTime;
    attributes.trigger.value_type = XSyncAbsolute;
    Bool overflow = False;
    XSyncValueAdd(&attributes.trigger.wait_value, now, span, &overflow);
    attributes.trigger.test_type = XSyncPositiveComparison;
    XSyncIntToValue(&attributes.delta, 0);
    attributes.events = True;
    return XSyncCreateAlarm(
        display, XSyncCACounter | XSyncCAValueType | XSyncCAValue | XSyncCATestType | XSyncCADelta | XSyncCAEvents,
        &attributes);
}

}  // namespace

struct XServerKeyboard::OpenDevice {
    Display* display;
    XDevice* device;
    ~OpenDevice() { XCloseDevice(display, device); }
};

Result<std::unique_ptr<XServerKeyboard>> XServerKeyboard::open(const std::string& displayName) {
    auto connection = X11Connection::open(displayName);
    if (!connection) return fail(connection.error());
    Display* display = (*connection)->display();
    int opcode = 0;
    int event = 0;
    int error = 0;
    int major = 2;
    int minor = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error) ||
        XIQueryVersion(display, &major, &minor) != Success) {
        return fail(kDomain, 1, "The X server offers no XInput 2.");
    }
    int xtestMajor = 0;
    int xtestMinor = 0;
    if (!XTestQueryExtension(display, &event, &error, &xtestMajor, &xtestMinor)) {
        return fail(kDomain, 2, "The X server offers no XTest.");
    }
    int syncEventBase = 0;
    int syncMajor = 0;
    int syncMinor = 0;
    if (!XSyncQueryExtension(display, &syncEventBase, &error) || !XSyncInitialize(display, &syncMajor, &syncMinor)) {
        return fail(kDomain, 4, "The X server offers no SYNC.");
    }
    const int deviceId = findServerKeyboard(display);
    XDevice* device = deviceId != 0 ? XOpenDevice(display, static_cast<XID>(deviceId)) : nullptr;
    if (!device) return fail(kDomain, 3, "The X server has no keyboard of its own.");
    auto open = std::make_unique<OpenDevice>(display, device);
    return std::unique_ptr<XServerKeyboard>(
        new XServerKeyboard(std::move(*connection), std::move(open), deviceId, syncEventBase));
}

XServerKeyboard::XServerKeyboard(std::unique_ptr<X11Connection> connection, std::unique_ptr<OpenDevice> device,
                                 int deviceId, int syncEventBase)
    : connection_(std::move(connection)),
      device_(std::move(device)),
      deviceId_(deviceId),
      syncEventBase_(syncEventBase) {}

// The device closes before its connection.
XServerKeyboard::~XServerKeyboard() { device_.reset(); }

void XServerKeyboard::press(unsigned keycode) { fake(keycode, true); }
void XServerKeyboard::release(unsigned keycode) { fake(keycode, false); }

void XServerKeyboard::tap(unsigned keycode) {
    press(keycode);
    release(keycode);
}

bool XServerKeyboard::holdThroughRepeats() {
    Display* display = connection_->display();
    const auto hold = repeatHold(display);
    const auto counter = serverTimeCounter(display);
    if (!counter) return false;
    // The alarm's event comes no earlier than the server's clock reaches the
    // hold's end, and the server runs the timers due by then, its repeats
    // among them, before it serves this client's next request.
    const auto alarm = alarmAfter(display, *counter, hold);
    if (!alarm) return false;
    const bool rang = awaitAlarm(*alarm, hold + kAlarmPatience);
    XSyncDestroyAlarm(display, *alarm);
    XSync(display, False);
    return rang;
}

bool XServerKeyboard::awaitAlarm(unsigned long alarm, std::chrono::milliseconds patience) {
    Display* display = connection_->display();
    const auto deadline = std::chrono::steady_clock::now() + patience;
    pollfd readable{.fd = connection_->fileDescriptor(), .events = POLLIN, .revents = 0};
    while (!connection_->isBroken()) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            const auto* notice = reinterpret_cast<const XSyncAlarmNotifyEvent*>(&event);
            // Its end sends a notice too, which a later hold leaves alone.
            if (event.type == syncEventBase_ + XSyncAlarmNotify && notice->alarm == alarm &&
                notice->state != XSyncAlarmDestroyed) {
                return true;
            }
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        if (poll(&readable, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
    }
    return false;
}

void XServerKeyboard::fake(unsigned keycode, bool press) {
    Display* display = connection_->display();
    XTestFakeDeviceKeyEvent(display, device_->device, keycode, press ? True : False, nullptr, 0, CurrentTime);
    XSync(display, False);
}

}  // namespace murmo::testing
