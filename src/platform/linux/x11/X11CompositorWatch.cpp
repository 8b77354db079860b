#include "platform/linux/x11/X11CompositorWatch.h"

#include <string>

// Last: Xlib's macros must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace murmo {

X11CompositorWatch::X11CompositorWatch(Display* display, int screen)
    : display_(display), selection_(XInternAtom(display, ("_NET_WM_CM_S" + std::to_string(screen)).c_str(), False)) {
    int errorBase = 0;
    if (XFixesQueryExtension(display_, &fixesEventBase_, &errorBase)) {
        XFixesSelectSelectionInput(display_, RootWindow(display_, screen), selection_,
                                   XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                       XFixesSelectionClientCloseNotifyMask);
    } else {
        fixesEventBase_ = -1;
    }
    // Read after asking for changes, so none falls between the two.
    present_ = XGetSelectionOwner(display_, selection_) != None;
}

bool X11CompositorWatch::handle(const XEvent& event) {
    if (fixesEventBase_ < 0 || event.type != fixesEventBase_ + XFixesSelectionNotify) return false;
    const auto& notice = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
    if (notice.selection != selection_) return false;
    const bool present = notice.subtype == XFixesSetSelectionOwnerNotify && notice.owner != None;
    if (present == present_) return false;
    present_ = present;
    return true;
}

}  // namespace murmo
