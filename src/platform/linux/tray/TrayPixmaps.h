#pragma once

// An image file rendered for a tray host: square ARGB32 pixmaps at the sizes
// hosts draw (16, 22, 24 and 32 px), each pixel's bytes in network order
// (alpha, red, green, blue), the image scaled to fit and centred. SVG needs
// gdk-pixbuf's SVG loader.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "runtime/glib/GLibHandles.h"

namespace murmo {

struct TrayPixmap {
    std::int32_t side = 0;
    // side * side * 4 bytes, row by row.
    std::vector<std::uint8_t> argb{};

    bool operator==(const TrayPixmap&) const = default;
};

inline constexpr std::int32_t kTrayPixmapSides[] = {16, 22, 24, 32};

// One pixmap per size; none when the file does not decode.
std::optional<std::vector<TrayPixmap>> renderTrayPixmaps(const std::filesystem::path& file);
// The same pixmaps at about half their opacity, for an item that appears
// disabled.
std::vector<TrayPixmap> dimmedTrayPixmaps(std::vector<TrayPixmap> pixmaps);
// The "a(iiay)" of a StatusNotifierItem's IconPixmap.
glib::Variant trayPixmapsVariant(const std::vector<TrayPixmap>& pixmaps);

}  // namespace murmo
