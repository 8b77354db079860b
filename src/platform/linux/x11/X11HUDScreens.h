#pragma once

// The screens, the pointer and the active window as the HUD sees them on an
// X server, read on a connection the caller owns (the toolkit's own).
//
// Screens are the active RandR monitors (logical monitors included, which the
// toolkit ignores). A monitor that contains another one (the server's
// screen-wide monitor beside virtual ones) and a repeated monitor are dropped.
// A screen's visible frame is its frame within the current desktop's
// _NET_WORKAREA; without a work area it is the frame. The main screen holds
// the centre of _NET_ACTIVE_WINDOW, else the pointer.
//
// Once selectChangeEvents() asked for the events, the work area is read from
// the server once and kept until an event the caller hands to
// layoutChangedBy() moves it: a panel shown at a key press asks for the
// screens several times, and the work area costs two round trips each time.
// The monitors, the pointer and the active window are read at every question
// (a monitor set with RandR 1.5 sends no event at all).
//
// Global coordinates are points, y up, from the bottom left of the first
// screen; X counts pixels downwards from the root's top left. The one
// conversion between them is X11HUDCoordinates.

#include <optional>
#include <vector>

#include "platform/HUDSurface.h"

struct _XDisplay;
using Display = _XDisplay;
union _XEvent;

namespace murmo {

struct X11PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const X11PixelRect&) const = default;
    bool contains(const X11PixelRect& other) const;
    X11PixelRect intersection(const X11PixelRect& other) const;
};

// The monitors in the server's order, less repeats and monitors that contain
// another.
std::vector<X11PixelRect> distinctMonitors(const std::vector<X11PixelRect>& monitors);

class X11HUDCoordinates {
public:
    // `firstScreen` in X pixels; `scale` pixels per point (1 or more).
    X11HUDCoordinates(X11PixelRect firstScreen, int scale);

    HUDRect toGlobal(const X11PixelRect& rect) const;
    HUDPoint toGlobal(int x, int y) const;
    // Rounded to whole pixels; at least 1x1.
    X11PixelRect toPixels(const HUDRect& rect) const;
    int scale() const { return scale_; }

private:
    X11PixelRect first_;
    int scale_;
};

class X11HUDScreens {
public:
    // `display` outlives this; `scale` pixels per point.
    X11HUDScreens(Display* display, int scale);

    // Pixels per point from now on (1 or more).
    void setScale(int scale);
    int scale() const { return scale_; }

    std::vector<HUDScreen> screens() const;
    std::optional<HUDScreen> mainScreen() const;
    HUDPoint pointer() const;
    X11HUDCoordinates coordinates() const;

    // Asks the server for the events layoutChangedBy() recognises.
    void selectChangeEvents();
    // Whether `event` is a monitor, output, work-area or current-desktop
    // change; a work area kept is then read anew at the next question.
    bool layoutChangedBy(const _XEvent& event);

private:
    std::vector<X11PixelRect> monitors() const;
    std::optional<X11PixelRect> workArea() const;
    std::optional<X11PixelRect> readWorkArea() const;
    std::optional<X11PixelRect> activeWindowFrame() const;
    std::optional<X11PixelRect> pointerPixel() const;

    Display* display_;
    int scale_;
    int randrEventBase_ = -1;
    // Read at the first question after a change; the inner one absent when
    // the desktop names no work area.
    mutable std::optional<std::optional<X11PixelRect>> workArea_;
    bool changesSelected_ = false;
};

}  // namespace murmo
