#include "platform/linux/x11/X11PanelDrag.h"

#include <utility>

namespace murmo {

namespace {

constexpr unsigned kLeftButton = 1;

}  // namespace

void X11PanelDrag::handle(const X11PanelPointerEvent& event, const ToContent& toContent, const HUDPanelInput& input) {
    lastInputTime_ = event.time;
    switch (event.kind) {
        case X11PanelPointerEvent::Kind::press:
            if (event.button != kLeftButton) return;
            from_ = toContent(event.x, event.y);
            moved_ = false;
            return;
        case X11PanelPointerEvent::Kind::motion:
            if (!from_ || !event.leftHeld) return;
            moved_ = true;
            if (input.dragged) input.dragged(*from_, toContent(event.x, event.y), false);
            return;
        case X11PanelPointerEvent::Kind::release: {
            if (event.button != kLeftButton || !from_) return;
            const auto from = *std::exchange(from_, std::nullopt);
            if (moved_ && input.dragged) input.dragged(from, toContent(event.x, event.y), true);
            return;
        }
    }
}

}  // namespace murmo
