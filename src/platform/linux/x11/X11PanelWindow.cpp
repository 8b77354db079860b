#include "platform/linux/x11/X11PanelWindow.h"

#include <algorithm>
#include <bit>
#include <string>

#include <unistd.h>

// Last: Xlib's macros must not reach the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

namespace murmo {

namespace {

constexpr int kArgbDepth = 32;
// The pointer's presses and motion are read through XInput 2 (X11PanelPointer).
constexpr long kEventMask = ExposureMask | EnterWindowMask | LeaveWindowMask;

// Its name, and the process it belongs to, as toolkits give their windows.
void nameWindow(Display* display, Window window, std::string_view name) {
    const std::string text(name);
    XStoreName(display, window, text.c_str());
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    const unsigned long pid = static_cast<unsigned long>(::getpid());
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
}

}  // namespace

struct X11PanelWindow::Drawing {
    Drawing(Display* display, Window window, Visual* visual)
        : display(display), visual(visual), gc(XCreateGC(display, window, 0, nullptr)) {}
    ~Drawing() { XFreeGC(display, gc); }
    Drawing(const Drawing&) = delete;
    Drawing& operator=(const Drawing&) = delete;

    Display* display;
    Visual* visual;
    GC gc;
};

X11PanelWindow::X11PanelWindow(Display* display, int screen, std::string_view name) : display_(display) {
    const Window root = RootWindow(display_, screen);
    XVisualInfo argb{};
    XSetWindowAttributes attributes{};
    unsigned long mask = CWOverrideRedirect | CWBackPixmap | CWBorderPixel | CWEventMask;
    Visual* visual = DefaultVisual(display_, screen);
    depth_ = DefaultDepth(display_, screen);
    if (XMatchVisualInfo(display_, screen, kArgbDepth, TrueColor, &argb)) {
        visual = argb.visual;
        depth_ = kArgbDepth;
        colormap_ = XCreateColormap(display_, root, visual, AllocNone);
        attributes.colormap = colormap_;
        mask |= CWColormap;
    }
    attributes.override_redirect = True;
    attributes.background_pixmap = None;
    attributes.border_pixel = 0;
    attributes.event_mask = kEventMask;
    window_ = XCreateWindow(display_, root, 0, 0, 1, 1, 0, depth_, InputOutput, visual, mask, &attributes);
    nameWindow(display_, window_, name);
    drawing_ = std::make_unique<Drawing>(display_, window_, visual);
}

X11PanelWindow::~X11PanelWindow() {
    drawing_.reset();
    XDestroyWindow(display_, window_);
    if (colormap_) XFreeColormap(display_, colormap_);
    XFlush(display_);
}

void X11PanelWindow::moveResize(const X11PixelRect& pixels) {
    width_ = std::max(1, pixels.width);
    height_ = std::max(1, pixels.height);
    XMoveResizeWindow(display_, window_, pixels.x, pixels.y, static_cast<unsigned>(width_),
                      static_cast<unsigned>(height_));
}

void X11PanelWindow::show() { XMapRaised(display_, window_); }

void X11PanelWindow::hide() { XUnmapWindow(display_, window_); }

void X11PanelWindow::raise() { XRaiseWindow(display_, window_); }

void X11PanelWindow::setAcceptsInput(bool accepts) {
    if (accepts) {
        XShapeCombineMask(display_, window_, ShapeInput, 0, 0, None, ShapeSet);
    } else {
        XShapeCombineRectangles(display_, window_, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    }
}

template <class Use>
void X11PanelWindow::withPicture(const HUDImage& image, Use use) {
    if (image.width <= 0 || image.height <= 0) return;
    // The picture's pixels as they lie in memory: Xlib reorders them for a
    // server of the other byte order.
    XImage* picture =
        XCreateImage(display_, drawing_->visual, static_cast<unsigned>(depth_), ZPixmap, 0,
                     reinterpret_cast<char*>(const_cast<std::uint32_t*>(image.pixels.data())),
                     static_cast<unsigned>(image.width), static_cast<unsigned>(image.height), 32, image.width * 4);
    if (!picture) return;
    picture->byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
    use(picture);
    picture->data = nullptr;  // the pixels stay the image's
    XDestroyImage(picture);
}

void X11PanelWindow::put(const HUDImage& image) {
    withPicture(image, [&](XImage* picture) {
        XPutImage(display_, window_, drawing_->gc, picture, 0, 0, 0, 0, static_cast<unsigned>(image.width),
                  static_cast<unsigned>(image.height));
    });
    clearOutside(std::max(0, image.width), std::max(0, image.height));
}

void X11PanelWindow::putAreas(const HUDImage& image, std::span<const HUDImageArea> areas) {
    withPicture(image, [&](XImage* picture) {
        for (const auto& area : areas) {
            XPutImage(display_, window_, drawing_->gc, picture, area.x, area.y, area.x, area.y,
                      static_cast<unsigned>(area.width), static_cast<unsigned>(area.height));
        }
    });
}

void X11PanelWindow::clearOutside(int width, int height) {
    XSetForeground(display_, drawing_->gc, 0);
    if (width < width_) {
        XFillRectangle(display_, window_, drawing_->gc, width, 0, static_cast<unsigned>(width_ - width),
                       static_cast<unsigned>(height_));
    }
    if (height < height_) {
        XFillRectangle(display_, window_, drawing_->gc, 0, height, static_cast<unsigned>(width_),
                       static_cast<unsigned>(height_ - height));
    }
}

}  // namespace murmo
