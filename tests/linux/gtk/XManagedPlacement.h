#pragma once

// Asks the window manager to place a window of ours where a test needs it: a
// dialog (managers place those as asked, and undecorated in the tests'
// manager) at the given pixels. Before the window is mapped.

#include "platform/linux/x11/X11HUDScreens.h"

// Last: Xlib's macros must not reach the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace murmo::testing {

inline void askForDialogAt(Display* x, Window window, const X11PixelRect& pixels) {
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = pixels.x;
    hints.y = pixels.y;
    hints.width = pixels.width;
    hints.height = pixels.height;
    XSetWMNormalHints(x, window, &hints);
    const Atom dialog = XInternAtom(x, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    XChangeProperty(x, window, XInternAtom(x, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&dialog), 1);
}

}  // namespace murmo::testing
