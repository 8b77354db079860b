#include "platform/linux/cairo/PangoTextMeasure.h"

#include <cairo.h>

#include <algorithm>
#include <memory>
#include <string>

#include "platform/linux/cairo/CairoHandles.h"
#include "platform/linux/cairo/PangoTextLayout.h"

namespace murmo {

namespace {

double points(int pangoUnits) { return static_cast<double>(pangoUnits) / PANGO_SCALE; }
int pangoUnits(double points) { return static_cast<int>(points * PANGO_SCALE); }

// The painter's layout of a whole text: wrapped, never cut or ellipsized.
// Only its metrics are read, so a tiny surface backs it.
class MeasuringLayout {
public:
    MeasuringLayout(std::string_view text, double fontSize, TextWeight weight, double wrapWidth)
        : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1)),
          cr_(cairo_create(surface_.get())),
          layout_(pango_text::textLayout(cr_.get(), std::string(text), HUDFont{fontSize, weight}, wrapWidth, 0)) {
        pango_layout_set_ellipsize(layout_.get(), PANGO_ELLIPSIZE_NONE);
        pango_layout_set_height(layout_.get(), -1);
    }
    PangoLayout* get() const { return layout_.get(); }

private:
    cairo_handles::Surface surface_;
    cairo_handles::Context cr_;
    pango_text::Layout layout_;
};

}  // namespace

double PangoTextMeasure::scaled(double fontSize) const { return textScale_ ? fontSize * textScale_() : fontSize; }

TextSize PangoTextMeasure::measure(std::string_view text, double fontSize, TextWeight weight, double wrapWidth,
                                   double maximumHeight) {
    const MeasuringLayout layout(text, scaled(fontSize), weight, wrapWidth);
    PangoRectangle logical{};
    pango_layout_get_extents(layout.get(), nullptr, &logical);
    return TextSize{points(logical.width), std::min(points(logical.height), maximumHeight)};
}

double PangoTextMeasure::lineHeight(double fontSize, TextWeight weight) {
    const MeasuringLayout layout("X", scaled(fontSize), weight, -1);
    PangoRectangle logical{};
    pango_layout_get_extents(layout.get(), nullptr, &logical);
    return points(logical.height);
}

std::size_t PangoTextMeasure::offsetAt(std::string_view text, double fontSize, TextWeight weight, double wrapWidth,
                                       double x, double y) {
    const MeasuringLayout layout(text, scaled(fontSize), weight, wrapWidth);
    PangoRectangle logical{};
    pango_layout_get_extents(layout.get(), nullptr, &logical);
    if (y < 0) return 0;
    if (y >= points(logical.height)) return text.size();
    int index = 0;
    int trailing = 0;
    pango_layout_xy_to_index(layout.get(), pangoUnits(x), pangoUnits(y), &index, &trailing);
    const char* laidOut = pango_layout_get_text(layout.get());
    const auto length = static_cast<int>(std::char_traits<char>::length(laidOut));
    const char* at = laidOut + std::clamp(index, 0, length);
    // `trailing` counts the characters of the grapheme under the point.
    for (; trailing > 0 && *at != '\0'; --trailing) at = g_utf8_next_char(at);
    return std::min(static_cast<std::size_t>(at - laidOut), text.size());
}

std::vector<TextBox> PangoTextMeasure::rangeBoxes(std::string_view text, double fontSize, TextWeight weight,
                                                  double wrapWidth, std::size_t begin, std::size_t end) {
    std::vector<TextBox> boxes;
    if (begin >= end) return boxes;
    const MeasuringLayout layout(text, scaled(fontSize), weight, wrapWidth);
    PangoLayoutIter* iter = pango_layout_get_iter(layout.get());
    do {
        PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
        const auto lineBegin = static_cast<std::size_t>(line->start_index);
        const auto lineEnd = lineBegin + static_cast<std::size_t>(line->length);
        if (lineEnd <= begin || lineBegin >= end) continue;
        int top = 0;
        int bottom = 0;
        pango_layout_iter_get_line_yrange(iter, &top, &bottom);
        int* ranges = nullptr;
        int count = 0;
        pango_layout_line_get_x_ranges(line, static_cast<int>(std::max(begin, lineBegin)),
                                       static_cast<int>(std::min(end, lineEnd)), &ranges, &count);
        for (int i = 0; i < count; ++i) {
            const double left = points(ranges[2 * i]);
            const double right = points(ranges[2 * i + 1]);
            if (right > left) boxes.push_back({left, points(top), right - left, points(bottom - top)});
        }
        g_free(ranges);
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
    return boxes;
}

}  // namespace murmo
