#pragma once

// Keeps a floating override-redirect panel above the managed windows of its
// screen, full-screen ones included, while it shows. A window manager stacks
// the windows it manages wherever it likes, and nothing stops a window raised
// after the panel from covering it; so the root's children are watched
// (SubstructureNotify on the root) and, when a managed window was mapped or
// restacked, the panel is put back right above the highest managed window
// that lies over it (windows that do not overlap it are left alone).
//
// Only managed windows count (a window holding a client the window manager
// marked with WM_STATE: its frame may itself be override-redirect): the panel
// never climbs over a popup (a menu, a tooltip) or another such panel, so two
// panels watching each other never take turns raising themselves, and the
// panel's own restacking is no reason to look again.
//
// Works on a connection the caller owns and reads (the toolkit's own): the
// caller hands each event to needsCheck() and, once per burst of them,
// calls keepAbove() (which asks the server for the stacking order).

struct _XDisplay;
using Display = _XDisplay;
union _XEvent;

namespace murmo {

class X11PanelStacking {
public:
    // `display` outlives this; `panel` is a child of `screen`'s root.
    X11PanelStacking(Display* display, int screen, unsigned long panel);

    // Asks the server for the root's children's map and stacking events.
    void selectEvents();
    // Whether `event` may have put a managed window over the panel.
    bool needsCheck(const _XEvent& event) const;
    // Restacks the panel right above the highest mapped managed window that
    // lies above it and overlaps it; does nothing when none does. True when
    // it restacked.
    bool keepAbove();

private:
    Display* display_;
    unsigned long root_;
    unsigned long panel_;
};

}  // namespace murmo
