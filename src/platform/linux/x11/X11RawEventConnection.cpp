#include "platform/linux/x11/X11RawEventConnection.h"

#include <array>
#include <utility>

#include "platform/linux/x11/X11InputDevices.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace murmo {

namespace {

using EventBits = std::array<unsigned char, XIMaskLen(XI_LASTEVENT)>;

Error rawEventError(int code, std::string message) {
    return Error(std::string(kX11ErrorDomain), code, std::move(message), "XInputExtension");
}

}  // namespace

Result<X11RawEventConnection> openX11RawEventConnection(const std::string& displayName,
                                                        const std::vector<X11RawEventSelection>& selections) {
    auto connection = X11Connection::open(displayName);
    if (!connection) return std::unexpected(connection.error());
    Display* display = (*connection)->display();
    const auto opcode = x11_input::xinput2Opcode(display, 1);
    if (!opcode) return std::unexpected(rawEventError(2, "The X server offers no XInput 2.1 raw events."));

    std::vector<EventBits> bits(selections.size());
    std::vector<XIEventMask> masks;
    masks.reserve(selections.size());
    for (std::size_t i = 0; i < selections.size(); ++i) {
        for (const int type : selections[i].eventTypes) XISetMask(bits[i].data(), type);
        masks.push_back(XIEventMask{
            .deviceid = selections[i].deviceId, .mask_len = static_cast<int>(bits[i].size()), .mask = bits[i].data()});
    }
    XISelectEvents(display, DefaultRootWindow(display), masks.data(), static_cast<int>(masks.size()));
    XSync(display, False);
    if ((*connection)->isBroken()) return std::unexpected(rawEventError(1, "The X server went away."));
    return X11RawEventConnection{.connection = std::move(*connection), .opcode = *opcode};
}

}  // namespace murmo
