#pragma once

// What the X server shows a person: the root window's pixels, read with
// XGetImage of the root, so that a window mapped over an area shows there
// as it was drawn (or not drawn). Owns its own connection.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/x11/X11Connection.h"
#include "platform/linux/x11/X11HUDScreens.h"
#include "runtime/Error.h"

namespace murmo::testing {

// An area of the screen as it was captured: 0xRRGGBB, row by row.
struct ScreenPicture {
    X11PixelRect area;
    std::vector<std::uint32_t> pixels;

    // The pixel at a root position; nothing outside the area.
    std::optional<std::uint32_t> at(int rootX, int rootY) const;
};

// The share (0 to 1) of `after`'s pixels that are not the same in `before`;
// a pixel `before` did not capture counts as the same.
double changedShare(const ScreenPicture& before, const ScreenPicture& after);

class XScreenPixels {
public:
    // `displayName` empty: $DISPLAY. Fails when the server cannot be reached.
    static Result<std::unique_ptr<XScreenPixels>> open(const std::string& displayName = {});

    // The whole root.
    X11PixelRect screenArea() const;
    // `area` cut to the screen as the server shows it now; nothing when it
    // could not be read.
    std::optional<ScreenPicture> capture(const X11PixelRect& area);

private:
    explicit XScreenPixels(std::unique_ptr<X11Connection> connection) : connection_(std::move(connection)) {}

    std::unique_ptr<X11Connection> connection_;
};

}  // namespace murmo::testing
