#pragma once

// A floating panel's X window: override-redirect from its creation, so no
// window manager ever manages, places, focuses or activates it; on the
// screen's 32-bit ARGB visual where the server has one, so a compositing
// manager can blend its premultiplied pixels; named, with its process's id,
// so that tools and tests can find it. Its pictures are put straight into the window: no toolkit
// keeps a size of its own for it, so a resize is only ever ours.
//
// Owns the window, its colormap and its graphics context; the display stays
// the caller's. Main thread only (the thread that uses the display).

#include <memory>
#include <span>
#include <string_view>

#include "platform/linux/cairo/CairoHUDPainter.h"
#include "platform/linux/x11/X11HUDScreens.h"

namespace murmo {

class X11PanelWindow {
public:
    // The window selects exposures and crossings; its owner reads them from
    // the display's event stream.
    X11PanelWindow(Display* display, int screen, std::string_view name);
    ~X11PanelWindow();
    X11PanelWindow(const X11PanelWindow&) = delete;
    X11PanelWindow& operator=(const X11PanelWindow&) = delete;

    unsigned long id() const { return window_; }
    // Whether pixels keep their alpha (an ARGB visual); without one the
    // server shows the premultiplied colour and a compositor cannot blend.
    bool hasAlpha() const { return depth_ == 32; }

    void moveResize(const X11PixelRect& pixels);
    // Maps the window on top of its siblings.
    void show();
    void hide();
    void raise();
    // Without input every press and crossing goes to the window below (an
    // empty input shape); with it, the whole window takes them.
    void setAcceptsInput(bool accepts);
    // Puts `image` (premultiplied ARGB, window pixels) at the window's top
    // left; what it leaves of the window becomes clear.
    void put(const HUDImage& image);
    // Puts only `areas` of `image` at the same places of the window; the
    // window's other pixels stay as they are.
    void putAreas(const HUDImage& image, std::span<const HUDImageArea> areas);

private:
    // The visual and graphics context pictures are put with; Xlib's types,
    // kept out of this header.
    struct Drawing;

    // An XImage over `image`'s pixels, handed to `use`; the pixels stay the image's.
    template <class Use>
    void withPicture(const HUDImage& image, Use use);
    void clearOutside(int width, int height);

    Display* display_;
    unsigned long window_ = 0;
    unsigned long colormap_ = 0;
    int depth_ = 0;
    std::unique_ptr<Drawing> drawing_;
    int width_ = 1;
    int height_ = 1;
};

}  // namespace murmo
