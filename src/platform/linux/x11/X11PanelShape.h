#pragma once

// The bounding shape of a panel window without a compositing manager: the
// pixels its picture covers, so the corners outside a rounded panel show what
// lies below instead of black. A pixel belongs to the shape when its alpha is
// at least one half; edges are hard, partly clear pixels show on black.

#include <vector>

#include "platform/linux/cairo/CairoHUDPainter.h"
#include "platform/linux/x11/X11HUDScreens.h"

namespace murmo {

// The covered pixels of `image` as rectangles (rows of equal runs merged).
std::vector<X11PixelRect> coveredPixels(const HUDImage& image);

// Sets the bounding shape of `window` to `rectangles` (window pixels).
void setBoundingShape(Display* display, unsigned long window, const std::vector<X11PixelRect>& rectangles);
// Back to the window's full rectangle.
void clearBoundingShape(Display* display, unsigned long window);

}  // namespace murmo
