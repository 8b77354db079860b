#pragma once

// Paints a HUD display list into an image with Cairo and PangoCairo, at
// scale 1 or 2 (pixels per point). Text uses one pinned family (Inter) with
// metric hinting and glyph-position rounding off, so measures do not change
// with the scale; text that is not UTF-8 is drawn with U+FFFD in place of the
// bad bytes. The ring's colours are written per pixel (Cairo has no conic
// gradient): which pixels it covers, how much, and their angles are found
// once per geometry, so a frame only turns them; the content group's blur is
// a box blur. Symbols are our own vector drawings.
//
// A painter keeps, between the frames it paints, what did not change: text
// layouts (by text, font, width, line limit and scale), the capsule's
// background (by its size, radius, colour and scale), the ring's covered
// pixels and colour surface, and the surfaces its layers are drawn on (by
// their size). A frame that only moves, fades or changes the waveform lays
// out and allocates nothing again; one that paints only areas again paints
// each icon and its shadow as kept, the icon only where it reaches the areas.
// What the last two frames did not use is dropped, so it holds a few entries
// at most. The pictures are the same as a new painter's. One thread; a
// painter is not shared.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/HUDDisplayList.h"
#include "runtime/Error.h"

namespace murmo {

namespace cairo_hud {
struct FrameMemory;
}

// Premultiplied ARGB pixels, rows top to bottom.
struct HUDImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    // 0xAARRGGBB, premultiplied, at pixel (x, y) from the top left.
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    Status writePNG(const std::filesystem::path& path) const;
};

// Whole pixels of an image, from its top left.
struct HUDImageArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const HUDImageArea&) const = default;
};

class CairoHUDPainter {
public:
    static constexpr const char* kFontFamily = "Inter";  // the same as pango_text::kFontFamily

    CairoHUDPainter();
    ~CairoHUDPainter();
    CairoHUDPainter(CairoHUDPainter&&) noexcept;
    CairoHUDPainter& operator=(CairoHUDPainter&&) noexcept;

    HUDImage paint(const HUDDisplayList& list, int scale);
    // The same picture into `image`, whose pixel buffer is reused when it is
    // large enough: a panel that keeps its image allocates nothing per frame.
    void paint(const HUDDisplayList& list, int scale, HUDImage& image);
    // Paints again only `areas` (capsule points, y up, as changedAreas gives
    // them) of `image`, which holds the picture of a list of the same size at
    // this scale; its other pixels are kept. The pixels are those a full
    // paint gives. Returns the image's areas painted: the given ones in whole
    // pixels, or the whole image when its size did not match.
    std::vector<HUDImageArea> repaint(const HUDDisplayList& list, int scale, HUDImage& image,
                                      std::span<const HUDRect> areas);
    // Text from now on drawn `textScale` times its font's size (the desktop's
    // text resolution over the base one), in boxes the list gives; 1 at first.
    void setTextScale(double textScale);

    // The family fontconfig really gives for kFontFamily; anything else means
    // the pinned fonts are missing.
    static std::string resolvedFontFamily();

private:
    void paintPixels(const HUDDisplayList& list, int scale, HUDImage& image, const std::vector<HUDImageArea>* areas);

    std::unique_ptr<cairo_hud::FrameMemory> kept_;
};

}  // namespace murmo
