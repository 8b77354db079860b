#include "XScreenPixels.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace murmo::testing {

std::optional<std::uint32_t> ScreenPicture::at(int rootX, int rootY) const {
    const int x = rootX - area.x;
    const int y = rootY - area.y;
    if (x < 0 || y < 0 || x >= area.width || y >= area.height) return std::nullopt;
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(area.width) + static_cast<std::size_t>(x)];
}

double changedShare(const ScreenPicture& before, const ScreenPicture& after) {
    if (after.pixels.empty()) return 0;
    std::size_t changed = 0;
    for (int y = 0; y < after.area.height; ++y) {
        for (int x = 0; x < after.area.width; ++x) {
            const int rootX = after.area.x + x;
            const int rootY = after.area.y + y;
            const auto earlier = before.at(rootX, rootY);
            if (earlier && earlier != after.at(rootX, rootY)) ++changed;
        }
    }
    return static_cast<double>(changed) / static_cast<double>(after.pixels.size());
}

Result<std::unique_ptr<XScreenPixels>> XScreenPixels::open(const std::string& displayName) {
    auto connection = X11Connection::open(displayName);
    if (!connection) return std::unexpected(connection.error());
    return std::unique_ptr<XScreenPixels>(new XScreenPixels(std::move(*connection)));
}

X11PixelRect XScreenPixels::screenArea() const {
    Display* display = connection_->display();
    return {0, 0, DisplayWidth(display, DefaultScreen(display)), DisplayHeight(display, DefaultScreen(display))};
}

std::optional<ScreenPicture> XScreenPixels::capture(const X11PixelRect& area) {
    const auto shown = area.intersection(screenArea());
    if (shown.width <= 0 || shown.height <= 0) return std::nullopt;
    Display* display = connection_->display();
    X11ErrorTrap trap(*connection_);
    XImage* image = XGetImage(display, DefaultRootWindow(display), shown.x, shown.y, static_cast<unsigned>(shown.width),
                              static_cast<unsigned>(shown.height), AllPlanes, ZPixmap);
    const bool failed = !trap.sync().empty();
    if (!image) return std::nullopt;
    ScreenPicture picture{shown, {}};
    if (!failed) {
        picture.pixels.reserve(static_cast<std::size_t>(shown.width) * static_cast<std::size_t>(shown.height));
        for (int y = 0; y < shown.height; ++y) {
            for (int x = 0; x < shown.width; ++x) {
                picture.pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xffffff));
            }
        }
    }
    XDestroyImage(image);
    if (failed) return std::nullopt;
    return picture;
}

}  // namespace murmo::testing
