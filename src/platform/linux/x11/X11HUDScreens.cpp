#include "platform/linux/x11/X11HUDScreens.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

// Last: Xlib's macros must not reach the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace murmo {

namespace {

struct XFreeDeleter {
    void operator()(void* data) const {
        if (data) XFree(data);
    }
};

// Up to `count` longs of a root or window property of type `type`.
std::vector<long> readLongs(Display* display, Window window, const char* name, Atom type, long count) {
    const Atom property = XInternAtom(display, name, False);
    Atom actualType = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, count, False, type, &actualType, &format, &items, &after,
                           &data) != Success) {
        return {};
    }
    std::unique_ptr<unsigned char, XFreeDeleter> owned(data);
    if (actualType != type || format != 32 || !data) return {};
    const auto* values = reinterpret_cast<const long*>(data);
    return {values, values + items};
}

bool holds(const X11PixelRect& rect, int x, int y) {
    return x >= rect.x && x < rect.x + rect.width && y >= rect.y && y < rect.y + rect.height;
}

}  // namespace

bool X11PixelRect::contains(const X11PixelRect& other) const {
    return other.x >= x && other.y >= y && other.x + other.width <= x + width && other.y + other.height <= y + height;
}

X11PixelRect X11PixelRect::intersection(const X11PixelRect& other) const {
    const int left = std::max(x, other.x);
    const int top = std::max(y, other.y);
    const int right = std::min(x + width, other.x + other.width);
    const int bottom = std::min(y + height, other.y + other.height);
    if (right <= left || bottom <= top) return {left, top, 0, 0};
    return {left, top, right - left, bottom - top};
}

std::vector<X11PixelRect> distinctMonitors(const std::vector<X11PixelRect>& monitors) {
    std::vector<X11PixelRect> kept;
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const auto& monitor = monitors[i];
        if (monitor.width <= 0 || monitor.height <= 0) continue;
        if (std::ranges::find(kept, monitor) != kept.end()) continue;
        const bool holdsAnother = std::ranges::any_of(monitors, [&](const X11PixelRect& other) {
            return other != monitor && other.width > 0 && other.height > 0 && monitor.contains(other);
        });
        if (!holdsAnother) kept.push_back(monitor);
    }
    return kept;
}

X11HUDCoordinates::X11HUDCoordinates(X11PixelRect firstScreen, int scale)
    : first_(firstScreen), scale_(std::max(scale, 1)) {}

HUDRect X11HUDCoordinates::toGlobal(const X11PixelRect& rect) const {
    const double bottom = first_.y + first_.height;
    return {static_cast<double>(rect.x - first_.x) / scale_, (bottom - (rect.y + rect.height)) / scale_,
            static_cast<double>(rect.width) / scale_, static_cast<double>(rect.height) / scale_};
}

HUDPoint X11HUDCoordinates::toGlobal(int x, int y) const {
    return {static_cast<double>(x - first_.x) / scale_, static_cast<double>(first_.y + first_.height - y) / scale_};
}

X11PixelRect X11HUDCoordinates::toPixels(const HUDRect& rect) const {
    const int width = std::max(1, static_cast<int>(std::lround(rect.width * scale_)));
    const int height = std::max(1, static_cast<int>(std::lround(rect.height * scale_)));
    const int x = first_.x + static_cast<int>(std::lround(rect.x * scale_));
    const int bottom = first_.y + first_.height - static_cast<int>(std::lround(rect.y * scale_));
    return {x, bottom - height, width, height};
}

X11HUDScreens::X11HUDScreens(Display* display, int scale) : display_(display), scale_(std::max(scale, 1)) {
    int errorBase = 0;
    if (!XRRQueryExtension(display_, &randrEventBase_, &errorBase)) randrEventBase_ = -1;
}

void X11HUDScreens::setScale(int scale) { scale_ = std::max(scale, 1); }

std::optional<X11PixelRect> X11HUDScreens::workArea() const {
    // Kept only while the events that say it moved are asked for.
    if (!changesSelected_) return readWorkArea();
    if (!workArea_) workArea_ = readWorkArea();
    return *workArea_;
}

std::vector<X11PixelRect> X11HUDScreens::monitors() const {
    std::vector<X11PixelRect> found;
    if (randrEventBase_ >= 0) {
        int count = 0;
        XRRMonitorInfo* infos = XRRGetMonitors(display_, DefaultRootWindow(display_), True, &count);
        for (int i = 0; i < count; ++i) found.push_back({infos[i].x, infos[i].y, infos[i].width, infos[i].height});
        if (infos) XRRFreeMonitors(infos);
    }
    auto kept = distinctMonitors(found);
    if (kept.empty()) {
        const int screen = DefaultScreen(display_);
        kept.push_back({0, 0, DisplayWidth(display_, screen), DisplayHeight(display_, screen)});
    }
    return kept;
}

std::optional<X11PixelRect> X11HUDScreens::readWorkArea() const {
    const auto desktop = readLongs(display_, DefaultRootWindow(display_), "_NET_CURRENT_DESKTOP", XA_CARDINAL, 1);
    const long index = desktop.empty() ? 0 : desktop.front();
    const auto areas = readLongs(display_, DefaultRootWindow(display_), "_NET_WORKAREA", XA_CARDINAL, 4 * (index + 1));
    if (areas.size() < static_cast<std::size_t>(4 * (index + 1))) return std::nullopt;
    const auto* area = &areas[static_cast<std::size_t>(4 * index)];
    return X11PixelRect{static_cast<int>(area[0]), static_cast<int>(area[1]), static_cast<int>(area[2]),
                        static_cast<int>(area[3])};
}

X11HUDCoordinates X11HUDScreens::coordinates() const { return {monitors().front(), scale_}; }

std::vector<HUDScreen> X11HUDScreens::screens() const {
    const auto all = monitors();
    const X11HUDCoordinates coordinates(all.front(), scale_);
    const auto area = workArea();
    std::vector<HUDScreen> result;
    for (const auto& monitor : all) {
        auto visible = area ? monitor.intersection(*area) : monitor;
        if (visible.width <= 0 || visible.height <= 0) visible = monitor;
        result.push_back({coordinates.toGlobal(monitor), coordinates.toGlobal(visible)});
    }
    return result;
}

std::optional<X11PixelRect> X11HUDScreens::activeWindowFrame() const {
    const auto active = readLongs(display_, DefaultRootWindow(display_), "_NET_ACTIVE_WINDOW", XA_WINDOW, 1);
    if (active.empty() || active.front() == 0) return std::nullopt;
    const auto window = static_cast<Window>(active.front());
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display_, window, &attributes)) return std::nullopt;
    Window child = 0;
    int x = 0;
    int y = 0;
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return X11PixelRect{x, y, attributes.width, attributes.height};
}

std::optional<X11PixelRect> X11HUDScreens::pointerPixel() const {
    Window root = 0;
    Window child = 0;
    int rootX = 0;
    int rootY = 0;
    int windowX = 0;
    int windowY = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &rootX, &rootY, &windowX, &windowY,
                       &mask)) {
        return std::nullopt;
    }
    return X11PixelRect{rootX, rootY, 1, 1};
}

std::optional<HUDScreen> X11HUDScreens::mainScreen() const {
    const auto all = monitors();
    const auto shown = screens();
    auto focus = activeWindowFrame();
    std::optional<std::pair<int, int>> centre;
    if (focus) centre = std::pair{focus->x + focus->width / 2, focus->y + focus->height / 2};
    if (!centre || std::ranges::none_of(all, [&](const auto& m) { return holds(m, centre->first, centre->second); })) {
        if (const auto pointer = pointerPixel()) centre = std::pair{pointer->x, pointer->y};
    }
    for (std::size_t i = 0; centre && i < all.size(); ++i) {
        if (holds(all[i], centre->first, centre->second)) return shown[i];
    }
    return shown.front();
}

HUDPoint X11HUDScreens::pointer() const {
    const auto pixel = pointerPixel().value_or(X11PixelRect{});
    return coordinates().toGlobal(pixel.x, pixel.y);
}

void X11HUDScreens::selectChangeEvents() {
    const Window root = DefaultRootWindow(display_);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, root, &attributes);
    XSelectInput(display_, root, attributes.your_event_mask | PropertyChangeMask | StructureNotifyMask);
    if (randrEventBase_ >= 0) {
        XRRSelectInput(display_, root, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    }
    changesSelected_ = true;
}

bool X11HUDScreens::layoutChangedBy(const XEvent& event) {
    if (event.type == PropertyNotify) {
        // The work area kept is the current desktop's: a switch may change it.
        const bool workAreaMoved = event.xproperty.window == DefaultRootWindow(display_) &&
                                   (event.xproperty.atom == XInternAtom(display_, "_NET_WORKAREA", False) ||
                                    event.xproperty.atom == XInternAtom(display_, "_NET_CURRENT_DESKTOP", False));
        if (workAreaMoved) workArea_.reset();
        return workAreaMoved;
    }
    if (randrEventBase_ < 0) return false;
    return event.type == randrEventBase_ + RRScreenChangeNotify || event.type == randrEventBase_ + RRNotify;
}

}  // namespace murmo
