#include "platform/linux/x11/X11PanelStacking.h"

#include <memory>

// Last: Xlib's macros must not reach the headers above.
#include <X11/Xlib.h>

namespace murmo {

namespace {

struct XFreeDeleter {
    void operator()(void* data) const {
        if (data) XFree(data);
    }
};

struct RootArea {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool overlaps(const RootArea& other) const {
        return left < other.right && other.left < right && top < other.bottom && other.top < bottom;
    }
};

// Where a child of the root lies, its border included.
RootArea areaOf(const XWindowAttributes& attributes) {
    const int border = attributes.border_width;
    return {attributes.x, attributes.y, attributes.x + attributes.width + 2 * border,
            attributes.y + attributes.height + 2 * border};
}

// Whether `window` or a window inside it is a client a window manager
// manages: the manager marks each with WM_STATE. A frame the manager made
// may itself be override-redirect; a popup holds no such client.
bool holdsManagedClient(Display* display, Window window, Atom wmState, int depth) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, wmState, 0, 0, False, AnyPropertyType, &type, &format, &items, &after,
                           &data) == Success) {
        if (data) XFree(data);
        if (type != None) return true;
    }
    if (depth == 0) return false;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return false;
    const std::unique_ptr<Window, XFreeDeleter> owned(children);
    for (unsigned int i = 0; i < count; ++i) {
        if (holdsManagedClient(display, children[i], wmState, depth - 1)) return true;
    }
    return false;
}

// How deep a window manager's frames nest their client.
constexpr int kFrameDepth = 3;

// A window a window manager manages that shows over some of `panel`.
bool isManagedWindowOver(Display* display, Window window, const RootArea& panel) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes)) return false;
    if (attributes.map_state != IsViewable || attributes.c_class != InputOutput) return false;
    if (!areaOf(attributes).overlaps(panel)) return false;
    return holdsManagedClient(display, window, XInternAtom(display, "WM_STATE", False), kFrameDepth);
}

}  // namespace

X11PanelStacking::X11PanelStacking(Display* display, int screen, unsigned long panel)
    : display_(display), root_(RootWindow(display, screen)), panel_(panel) {}

void X11PanelStacking::selectEvents() {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, root_, &attributes);
    XSelectInput(display_, root_, attributes.your_event_mask | SubstructureNotifyMask);
}

bool X11PanelStacking::needsCheck(const XEvent& event) const {
    switch (event.type) {
        case MapNotify: return event.xmap.event == root_ && event.xmap.window != panel_;
        case ConfigureNotify: return event.xconfigure.event == root_ && event.xconfigure.window != panel_;
        case CirculateNotify:
            return event.xcirculate.event == root_ && event.xcirculate.window != panel_ &&
                   event.xcirculate.place == PlaceOnTop;
        default: return false;
    }
}

bool X11PanelStacking::keepAbove() {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display_, root_, &root, &parent, &children, &count)) return false;
    const std::unique_ptr<Window, XFreeDeleter> owned(children);
    // Bottom to top: only what lies above the panel can cover it.
    unsigned int index = 0;
    while (index < count && children[index] != panel_) ++index;
    if (index + 1 >= count) return false;
    XWindowAttributes panel{};
    if (!XGetWindowAttributes(display_, panel_, &panel)) return false;
    Window highestManaged = 0;
    for (unsigned int above = index + 1; above < count; ++above) {
        if (isManagedWindowOver(display_, children[above], areaOf(panel))) highestManaged = children[above];
    }
    if (highestManaged == 0) return false;
    XWindowChanges changes{};
    changes.sibling = highestManaged;
    changes.stack_mode = Above;
    XConfigureWindow(display_, panel_, CWSibling | CWStackMode, &changes);
    return true;
}

}  // namespace murmo
