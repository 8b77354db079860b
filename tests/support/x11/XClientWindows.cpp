#include "XClientWindows.h"

#include <optional>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace murmo::testing {

namespace {

// The source of a request a pager (the user) sent.
constexpr long kFromAPager = 2;

// The items of a 32-bit property of `window`, none when it has none.
std::vector<unsigned long> cardinals(Display* display, Window window, const char* name, Atom type) {
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> items;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1 << 16, False, type, &actualType,
                           &format, &count, &after, &data) == Success &&
        format == 32 && data) {
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        items.assign(values, values + count);
    }
    if (data) XFree(data);
    return items;
}

std::optional<std::string> utf8Name(Display* display, Window window) {
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::optional<std::string> name;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 1 << 16, False,
                           XInternAtom(display, "UTF8_STRING", False), &actualType, &format, &count, &after,
                           &data) == Success &&
        format == 8 && data) {
        name = std::string(reinterpret_cast<const char*>(data), count);
    }
    if (data) XFree(data);
    return name;
}

// _NET_WM_NAME, else the Latin-1 WM_NAME.
std::optional<std::string> titleOf(Display* display, Window window) {
    if (auto name = utf8Name(display, window)) return name;
    char* legacy = nullptr;
    if (!XFetchName(display, window, &legacy) || !legacy) return std::nullopt;
    std::string name(legacy);
    XFree(legacy);
    return name;
}

}  // namespace

Result<std::unique_ptr<XClientWindows>> XClientWindows::open(const std::string& displayName) {
    auto connection = X11Connection::open(displayName);
    if (!connection) return std::unexpected(connection.error());
    return std::unique_ptr<XClientWindows>(new XClientWindows(std::move(*connection)));
}

std::vector<unsigned long> XClientWindows::managedWindows(pid_t pid, const std::string& title) {
    Display* display = connection_->display();
    // Errors for a window that went meanwhile are the trap's, not fatal.
    X11ErrorTrap trap(*connection_);
    std::vector<unsigned long> found;
    for (const auto window : cardinals(display, DefaultRootWindow(display), "_NET_CLIENT_LIST", XA_WINDOW)) {
        const auto owner = cardinals(display, window, "_NET_WM_PID", XA_CARDINAL);
        if (owner.size() == 1 && owner.front() == static_cast<unsigned long>(pid) && utf8Name(display, window) == title)
            found.push_back(window);
    }
    trap.sync();
    return found;
}

std::vector<unsigned long> XClientWindows::viewableOverlays(pid_t pid) {
    Display* display = connection_->display();
    return overlays([&](Window window, bool viewable) {
        const auto owner = cardinals(display, window, "_NET_WM_PID", XA_CARDINAL);
        return viewable && owner.size() == 1 && owner.front() == static_cast<unsigned long>(pid);
    });
}

std::vector<unsigned long> XClientWindows::overlaysTitled(const std::string& title) {
    Display* display = connection_->display();
    return overlays([&](Window window, bool) { return titleOf(display, window) == title; });
}

std::vector<unsigned long> XClientWindows::overlays(const std::function<bool(unsigned long, bool)>& keep) {
    Display* display = connection_->display();
    // Errors for a window that went meanwhile are the trap's, not fatal.
    X11ErrorTrap trap(*connection_);
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<unsigned long> found;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned int index = 0; index < count; ++index) {
            XWindowAttributes attributes{};
            if (!XGetWindowAttributes(display, children[index], &attributes) || !attributes.override_redirect) continue;
            if (keep(children[index], attributes.map_state == IsViewable)) found.push_back(children[index]);
        }
    }
    if (children) XFree(children);
    trap.sync();
    return found;
}

std::optional<X11PixelRect> XClientWindows::viewableArea(unsigned long window) {
    Display* display = connection_->display();
    X11ErrorTrap trap(*connection_);
    XWindowAttributes attributes{};
    Window child = 0;
    int rootX = 0;
    int rootY = 0;
    const bool read = XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable &&
                      XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &rootX, &rootY, &child);
    if (!trap.sync().empty() || !read) return std::nullopt;
    return X11PixelRect{rootX, rootY, attributes.width, attributes.height};
}

void XClientWindows::requestClose(unsigned long window) {
    Display* display = connection_->display();
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_CLOSE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = kFromAPager;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(display, False);
}

}  // namespace murmo::testing
