#pragma once

// A drag with the left button on a panel's window, from its pointer events:
// the press gives the starting point, each motion with the button held and
// the release the port's `dragged`. A press and release without motion
// between them is no drag (the press went out as a click). The implicit grab
// of the press brings motion and release even outside the window. Remembers
// the server time of the latest input, which a selection's takeover names.

#include <functional>
#include <optional>

#include "platform/HUDSurface.h"
#include "platform/linux/x11/X11PanelPointer.h"

namespace murmo {

class X11PanelDrag {
public:
    // A point of the window (X pixels from its top left) as a content point.
    using ToContent = std::function<HUDPoint(int x, int y)>;

    void handle(const X11PanelPointerEvent& event, const ToContent& toContent, const HUDPanelInput& input);
    // Forgets a drag under way, whose release will not come to us.
    void reset() { from_.reset(); }
    // The server time of the latest press, motion or release; 0 before any.
    unsigned long lastInputTime() const { return lastInputTime_; }

private:
    std::optional<HUDPoint> from_;
    bool moved_ = false;
    unsigned long lastInputTime_ = 0;
};

}  // namespace murmo
