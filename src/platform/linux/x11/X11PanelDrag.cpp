#include "platform/linux/x11/X11PanelDrag.h"

#include <utility>

// Last: Xlib's macros must not reach the headers above.
#include <X11/Xlib.h>

namespace murmo {

void X11PanelDrag::handle(const XEvent& event, const ToContent& toContent, const HUDPanelInput& input) {
    switch (event.type) {
        case ButtonPress:
            lastInputTime_ = event.xbutton.time;
            if (event.xbutton.button != Button1) return;
            from_ = toContent(event.xbutton.x, event.xbutton.y);
            moved_ = false;
            return;
        case MotionNotify:
            lastInputTime_ = event.xmotion.time;
            if (!from_ || (event.xmotion.state & Button1Mask) == 0) return;
            moved_ = true;
            if (input.dragged) input.dragged(*from_, toContent(event.xmotion.x, event.xmotion.y), false);
            return;
        case ButtonRelease: {
            lastInputTime_ = event.xbutton.time;
            if (event.xbutton.button != Button1 || !from_) return;
            const auto from = *std::exchange(from_, std::nullopt);
            if (moved_ && input.dragged) input.dragged(from, toContent(event.xbutton.x, event.xbutton.y), true);
            return;
        }
        default: return;
    }
}

}  // namespace murmo
