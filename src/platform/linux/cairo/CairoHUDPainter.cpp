#include "platform/linux/cairo/CairoHUDPainter.h"
#include "platform/linux/cairo/CairoHUDFrameCache.h"
#include "platform/linux/cairo/CairoHandles.h"
#include "platform/linux/cairo/PangoTextLayout.h"
#include "runtime/glib/GLibHandles.h"

#include <cairo.h>
#include <glib.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <optional>
#include <type_traits>
#include <variant>

namespace murmo {

namespace cairo_hud {

// How a text's layout is set up beyond its font, width and line limit.
enum class TextStyle { label, centredLabel, answer };

struct TextLayoutKey {
    std::string text;
    HUDFont font;
    double width = 0;
    int maximumLines = 1;
    TextStyle style = TextStyle::label;
    // The linear part of the transform it is drawn with: glyphs are placed
    // for the pixels they land on.
    std::array<double, 4> matrix{};
    bool operator==(const TextLayoutKey&) const = default;
};

// The capsule's first item, filled on the empty capsule inside its outline.
struct BackgroundKey {
    double width = 0;
    double height = 0;
    double capsuleRadius = 0;
    int scale = 1;
    HUDRect rect;
    double cornerRadius = 0;
    std::uint32_t rgb = 0;
    double alpha = 1;
    bool operator==(const BackgroundKey&) const = default;
};

// The ring's geometry decides which pixels it covers, how much, and the
// angle of each around the centre; only the rotation and the opacity change
// from frame to frame.
struct RingKey {
    double width = 0;
    double height = 0;
    int scale = 1;
    HUDRoundedRect outer;
    HUDRoundedRect inner;
    bool operator==(const RingKey&) const = default;
};

// A pixel the ring covers: where it lies in the colour surface, how much of
// it the ring covers, and the fraction of a turn its colour is at while the
// ring is not rotated.
struct RingPixel {
    std::size_t offset = 0;
    double coverage = 0;
    double turn = 0;
};

// The ring's colours, written anew each frame into its covered pixels only;
// every other pixel of the surface stays transparent.
struct RingColors {
    cairo_handles::Surface surface;
    std::vector<RingPixel> pixels;
};

// An icon and its blurred shadow, drawn while only areas of the picture are
// painted again (the icon then drawn clipped to the capsule alone): the icon,
// the canvas and the transform it is drawn with decide every pixel of both.
struct ShadowKey {
    hud_scene::Icon icon;
    double width = 0;
    double height = 0;
    int scale = 1;
    double capsuleRadius = 0;
    std::array<double, 6> transform{};
    bool operator==(const ShadowKey&) const = default;
};

// An icon as drawn alone (a group of the canvas's size) and its shadow.
struct KeptShadow {
    cairo_handles::Surface cast;
    cairo_handles::Pattern item;
};

// A full-size surface for a group of the frame, `depth` groups deep.
struct LayerKey {
    int depth = 0;
    int width = 0;
    int height = 0;
    bool operator==(const LayerKey&) const = default;
};

struct FrameMemory {
    std::uint64_t frame = 0;
    // Text is drawn this much larger than its font's size in points.
    double textScale = 1;
    FrameCache<TextLayoutKey, pango_text::Layout> layouts{12};
    FrameCache<BackgroundKey, cairo_handles::Surface> backgrounds{2};
    FrameCache<RingKey, RingColors> ringColors{2};
    FrameCache<LayerKey, cairo_handles::Surface> layers{4};
    FrameCache<ShadowKey, KeptShadow> shadows{4};

    void endFrame() {
        shadows.dropUnused(frame);
        layouts.dropUnused(frame);
        backgrounds.dropUnused(frame);
        ringColors.dropUnused(frame);
        layers.dropUnused(frame);
    }
};

}  // namespace cairo_hud

namespace {

using namespace hud_scene;
using cairo_hud::FrameMemory;
using cairo_hud::TextStyle;
using pango_text::FontDescription;
using pango_text::Layout;
using pango_text::textLayout;

using cairo_handles::Context;
using cairo_handles::Pattern;
using cairo_handles::Surface;

constexpr double kTwoPi = 2 * std::numbers::pi;

double channel(std::uint32_t rgb, int shift) { return ((rgb >> shift) & 0xFF) / 255.0; }

void setColor(cairo_t* cr, std::uint32_t rgb, double alpha = 1) {
    cairo_set_source_rgba(cr, channel(rgb, 16), channel(rgb, 8), channel(rgb, 0), alpha);
}

// The HUD's coordinates are y up; Cairo's are y down. Every rectangle flips
// here, in one place.
struct Canvas {
    cairo_t* cr;
    double width;
    double height;
    int scale;
    FrameMemory* memory;
    // The capsule's corner radius, which clips everything drawn.
    double capsuleRadius = 0;
    // The image areas being painted again; null: the whole picture.
    const std::vector<HUDImageArea>* areas = nullptr;

    void roundedRect(const HUDRect& r, double radius) const {
        const double x = r.x;
        const double y = height - (r.y + r.height);
        radius = std::clamp(radius, 0.0, std::min(r.width, r.height) / 2);
        if (radius <= 0) {
            cairo_rectangle(cr, x, y, r.width, r.height);
            return;
        }
        cairo_new_sub_path(cr);
        cairo_arc(cr, x + r.width - radius, y + radius, radius, -std::numbers::pi / 2, 0);
        cairo_arc(cr, x + r.width - radius, y + r.height - radius, radius, 0, std::numbers::pi / 2);
        cairo_arc(cr, x + radius, y + r.height - radius, radius, std::numbers::pi / 2, std::numbers::pi);
        cairo_arc(cr, x + radius, y + radius, radius, std::numbers::pi, 3 * std::numbers::pi / 2);
        cairo_close_path(cr);
    }

    // Maps the unit square (y down) onto `r`, for symbols drawn in it.
    void enterUnitSquare(const HUDRect& r) const {
        cairo_translate(cr, r.x, height - (r.y + r.height));
        cairo_scale(cr, r.width, r.height);
    }
};

void clipToCapsule(const Canvas& canvas, double cornerRadius) {
    canvas.roundedRect(HUDRect{0, 0, canvas.width, canvas.height}, cornerRadius);
    cairo_clip(canvas.cr);
}

// Limits what `cr` draws to the areas being painted again, given in the
// pixels of the surface it draws on.
void clipToAreas(cairo_t* cr, const std::vector<HUDImageArea>* areas) {
    if (!areas) return;
    cairo_matrix_t matrix;
    cairo_get_matrix(cr, &matrix);
    cairo_identity_matrix(cr);
    for (const auto& area : *areas) cairo_rectangle(cr, area.x, area.y, area.width, area.height);
    cairo_set_matrix(cr, &matrix);
    cairo_clip(cr);
}

// Whether anything drawn within `margin` points of `rect` can land in an area
// being painted again.
bool mayTouchAreas(const Canvas& canvas, const HUDRect& rect, double margin) {
    if (!canvas.areas) return true;
    const double left = (rect.x - margin) * canvas.scale;
    const double right = (rect.x + rect.width + margin) * canvas.scale;
    const double top = (canvas.height - (rect.y + rect.height) - margin) * canvas.scale;
    const double bottom = (canvas.height - rect.y + margin) * canvas.scale;
    return std::ranges::any_of(*canvas.areas, [&](const HUDImageArea& area) {
        return left < area.x + area.width && area.x < right && top < area.y + area.height && area.y < bottom;
    });
}

// How far a shadowed item's drawing reaches beyond its rectangle.
double shadowReach(const Shadow& shadow) {
    return shadow.opacity > 0 ? std::max(shadow.radius, 0.0) * 2 + 1 + std::abs(shadow.offsetY) : 0;
}

// ---- Kept between frames ---------------------------------------------------------

// The layout of `text`, made on the first frame that shows it. Valid until
// the next layout is asked for.
PangoLayout* cachedLayout(const Canvas& canvas, const std::string& text, const HUDFont& font, double width,
                          int maximumLines, TextStyle style) {
    cairo_matrix_t matrix;
    cairo_get_matrix(canvas.cr, &matrix);
    const HUDFont drawn{font.size * canvas.memory->textScale, font.weight};
    const cairo_hud::TextLayoutKey key{text,         drawn, width,
                                       maximumLines, style, {matrix.xx, matrix.yx, matrix.xy, matrix.yy}};
    auto& layout = canvas.memory->layouts.find(key, canvas.memory->frame, [&] {
        auto made = textLayout(canvas.cr, text, drawn, width, maximumLines);
        if (style == TextStyle::centredLabel) pango_layout_set_alignment(made.get(), PANGO_ALIGN_CENTER);
        if (style == TextStyle::answer) {
            pango_layout_set_ellipsize(made.get(), PANGO_ELLIPSIZE_NONE);
            pango_layout_set_height(made.get(), -1);
        }
        return made;
    });
    return layout.get();
}

Surface newSurface(int width, int height) {
    return Surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(width, 1), std::max(height, 1)));
}

int devicePixels(double points, int scale) { return static_cast<int>(std::ceil(points * scale)); }

// ---- Blur ----------------------------------------------------------------------

// Three passes of a box blur, each way: close to a Gaussian of the radius.
void boxBlur(cairo_surface_t* surface, int radius) {
    if (radius <= 0) return;
    cairo_surface_flush(surface);
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface) / 4;
    auto* pixels = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surface));
    std::vector<std::uint32_t> line(static_cast<std::size_t>(std::max(width, height)));
    const std::uint32_t window = 2 * static_cast<std::uint32_t>(radius) + 1;  // edges fade into transparency
    // A running sum over the window: what enters on the right is added, what
    // leaves on the left taken away, so a pixel costs the same at any radius.
    const auto pass = [&](int count, int step, std::uint32_t* start) {
        for (int i = 0; i < count; ++i)
            line[static_cast<std::size_t>(i)] = start[static_cast<std::ptrdiff_t>(i) * step];
        std::uint32_t sums[4] = {0, 0, 0, 0};
        const auto add = [&](int k, int sign) {
            const std::uint32_t pixel = line[static_cast<std::size_t>(k)];
            for (int c = 0; c < 4; ++c) {
                const std::uint32_t part = (pixel >> (c * 8)) & 0xFF;
                sums[c] = sign > 0 ? sums[c] + part : sums[c] - part;
            }
        };
        for (int k = 0; k <= std::min(count - 1, radius); ++k) add(k, 1);
        for (int i = 0; i < count; ++i) {
            std::uint32_t value = 0;
            for (int c = 0; c < 4; ++c) value |= (sums[c] / window) << (c * 8);
            start[static_cast<std::ptrdiff_t>(i) * step] = value;
            if (i + radius + 1 < count) add(i + radius + 1, 1);
            if (i - radius >= 0) add(i - radius, -1);
        }
    };
    for (int iteration = 0; iteration < 3; ++iteration) {
        for (int row = 0; row < height; ++row) pass(width, 1, pixels + static_cast<std::ptrdiff_t>(row) * stride);
        for (int column = 0; column < width; ++column) pass(height, stride, pixels + column);
    }
    cairo_surface_mark_dirty(surface);
}

// ---- Shadows -------------------------------------------------------------------

// The item's coverage in black at the shadow's opacity, box-blurred, on a
// surface covering `bounds` and the blur's reach.
Surface castShadow(const Canvas& canvas, cairo_pattern_t* item, const HUDRect& bounds, const Shadow& shadow) {
    const double margin = std::max(shadow.radius, 0.0) * 2 + 1;
    const double left = bounds.x - margin;
    const double top = canvas.height - (bounds.y + bounds.height) - margin;
    const int width = static_cast<int>(std::ceil((bounds.width + 2 * margin) * canvas.scale));
    const int height = static_cast<int>(std::ceil((bounds.height + 2 * margin) * canvas.scale));
    if (width <= 0 || height <= 0) return Surface();
    Surface cast(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    cairo_surface_set_device_scale(cast.get(), canvas.scale, canvas.scale);
    Context painter(cairo_create(cast.get()));
    cairo_translate(painter.get(), -left, -top);
    cairo_set_source_rgba(painter.get(), 0, 0, 0, std::min(shadow.opacity, 1.0));
    cairo_mask(painter.get(), item);
    painter.reset();
    boxBlur(cast.get(), static_cast<int>(std::lround(shadow.radius * canvas.scale / 2)));
    return cast;
}

// Paints a shadow cast for an item within `bounds`, moved by its offset.
void paintShadow(const Canvas& canvas, cairo_surface_t* cast, const HUDRect& bounds, const Shadow& shadow) {
    const double margin = std::max(shadow.radius, 0.0) * 2 + 1;
    const double left = bounds.x - margin;
    const double top = canvas.height - (bounds.y + bounds.height) - margin;
    // The offset is y up; Cairo's y runs down.
    cairo_set_source_surface(canvas.cr, cast, left, top - shadow.offsetY);
    cairo_paint(canvas.cr);
}

// How far a symbol's strokes may reach beyond its rectangle, in points.
constexpr double kItemReach = 1;

// The item `draw` draws, alone on a group of its own. The shadow is cast by
// the whole item, also where only an area of the picture is painted again:
// its blur reaches across the area's edge.
template <class Draw>
Pattern drawnAlone(const Canvas& canvas, Draw draw) {
    cairo_t* cr = canvas.cr;
    if (canvas.areas) {
        cairo_save(cr);
        cairo_reset_clip(cr);
        clipToCapsule(canvas, canvas.capsuleRadius);
    }
    cairo_push_group(cr);
    draw();
    Pattern item(cairo_pop_group(cr));
    if (canvas.areas) cairo_restore(cr);
    return item;
}

// Draws an item with `draw`, first casting its shadow: the item's own
// coverage in black, box-blurred, moved down by the offset. Only the area
// around `bounds` is blurred, so a label's shadow costs a label's pixels.
// With `keep`, the item and its shadow drawn while areas are painted again
// are kept for the next frames under that key, and the item is painted only
// where it can reach those areas.
template <class Draw>
void withShadow(const Canvas& canvas, const HUDRect& bounds, const Shadow& shadow, Draw draw,
                const cairo_hud::ShadowKey* keep = nullptr) {
    if (!(shadow.opacity > 0)) {
        draw();
        return;
    }
    if (keep && canvas.areas) {
        const auto& kept = canvas.memory->shadows.find(*keep, canvas.memory->frame, [&] {
            auto item = drawnAlone(canvas, draw);
            auto cast = castShadow(canvas, item.get(), bounds, shadow);
            return cairo_hud::KeptShadow{std::move(cast), std::move(item)};
        });
        if (kept.cast) paintShadow(canvas, kept.cast.get(), bounds, shadow);
        // Clipped to the areas, an item that cannot reach them leaves every pixel as it is.
        if (mayTouchAreas(canvas, bounds, kItemReach)) {
            cairo_set_source(canvas.cr, kept.item.get());
            cairo_paint(canvas.cr);
        }
        return;
    }
    const auto item = drawnAlone(canvas, draw);
    const auto cast = castShadow(canvas, item.get(), bounds, shadow);
    if (cast) paintShadow(canvas, cast.get(), bounds, shadow);
    cairo_set_source(canvas.cr, item.get());
    cairo_paint(canvas.cr);
}

// ---- Text --------------------------------------------------------------------

void drawText(const Canvas& canvas, const Text& item) {
    withShadow(canvas, item.rect, item.shadow, [&] {
        auto* layout = cachedLayout(canvas, item.text, item.font, item.rect.width, item.maximumLines, TextStyle::label);
        cairo_save(canvas.cr);
        setColor(canvas.cr, item.rgb);
        cairo_move_to(canvas.cr, item.rect.x, canvas.height - (item.rect.y + item.rect.height));
        pango_cairo_show_layout(canvas.cr, layout);
        cairo_restore(canvas.cr);
    });
}

// ---- Symbols -------------------------------------------------------------------

void polygon(cairo_t* cr, std::initializer_list<std::pair<double, double>> points) {
    bool first = true;
    for (const auto& [x, y] : points) {
        if (first) {
            cairo_move_to(cr, x, y);
            first = false;
        } else {
            cairo_line_to(cr, x, y);
        }
    }
    cairo_close_path(cr);
}

void unitRoundedBar(cairo_t* cr, double x, double y, double width, double height) {
    const double radius = width / 2;
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + radius, y + radius, radius, std::numbers::pi, 0);
    cairo_arc(cr, x + radius, y + height - radius, radius, 0, std::numbers::pi);
    cairo_close_path(cr);
}

void drawSymbol(cairo_t* cr, const std::string& symbol, std::uint32_t rgb) {
    // Drawn in the unit square, y down; our own simple shapes.
    setColor(cr, rgb);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    if (symbol == "waveform") {
        const double heights[] = {0.35, 0.7, 1.0, 0.6, 0.3};
        for (int i = 0; i < 5; ++i) unitRoundedBar(cr, 0.06 + i * 0.19, (1 - heights[i]) / 2, 0.12, heights[i]);
        cairo_fill(cr);
    } else if (symbol == "hourglass") {
        polygon(cr, {{0.2, 0.05}, {0.8, 0.05}, {0.5, 0.5}});
        polygon(cr, {{0.5, 0.5}, {0.8, 0.95}, {0.2, 0.95}});
        cairo_fill(cr);
    } else if (symbol == "pause.fill") {
        unitRoundedBar(cr, 0.2, 0.08, 0.2, 0.84);
        unitRoundedBar(cr, 0.6, 0.08, 0.2, 0.84);
        cairo_fill(cr);
    } else if (symbol == "bolt.slash.fill") {
        polygon(cr, {{0.55, 0.02}, {0.2, 0.55}, {0.48, 0.55}, {0.42, 0.98}, {0.8, 0.42}, {0.52, 0.42}});
        cairo_fill(cr);
        cairo_set_line_width(cr, 0.09);
        cairo_move_to(cr, 0.08, 0.08);
        cairo_line_to(cr, 0.92, 0.92);
        cairo_stroke(cr);
    } else if (symbol == "mic.fill") {
        unitRoundedBar(cr, 0.33, 0.02, 0.34, 0.6);
        cairo_fill(cr);
        cairo_set_line_width(cr, 0.08);
        cairo_arc_negative(cr, 0.5, 0.42, 0.3, std::numbers::pi, 0);
        cairo_stroke(cr);
        cairo_move_to(cr, 0.5, 0.74);
        cairo_line_to(cr, 0.5, 0.94);
        cairo_stroke(cr);
    } else if (symbol == "sparkles") {
        polygon(cr, {{0.42, 0.1},
                     {0.52, 0.42},
                     {0.84, 0.52},
                     {0.52, 0.62},
                     {0.42, 0.94},
                     {0.32, 0.62},
                     {0.0, 0.52},
                     {0.32, 0.42}});
        polygon(cr, {{0.8, 0.0},
                     {0.85, 0.13},
                     {0.98, 0.18},
                     {0.85, 0.23},
                     {0.8, 0.36},
                     {0.75, 0.23},
                     {0.62, 0.18},
                     {0.75, 0.13}});
        cairo_fill(cr);
    } else if (symbol == "keyboard") {
        cairo_set_line_width(cr, 0.08);
        cairo_rectangle(cr, 0.06, 0.2, 0.88, 0.6);
        cairo_stroke(cr);
        for (int row = 0; row < 2; ++row) {
            for (int key = 0; key < 4; ++key) cairo_rectangle(cr, 0.18 + key * 0.18, 0.32 + row * 0.16, 0.1, 0.08);
        }
        cairo_rectangle(cr, 0.3, 0.64, 0.4, 0.06);
        cairo_fill(cr);
    } else if (symbol == "checkmark") {
        cairo_set_line_width(cr, 0.16);
        cairo_move_to(cr, 0.12, 0.55);
        cairo_line_to(cr, 0.4, 0.82);
        cairo_line_to(cr, 0.88, 0.18);
        cairo_stroke(cr);
    } else if (symbol == "exclamationmark.triangle.fill") {
        polygon(cr, {{0.5, 0.04}, {0.98, 0.94}, {0.02, 0.94}});
        cairo_fill(cr);
        // The mark is cut out of the triangle.
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        unitRoundedBar(cr, 0.44, 0.32, 0.12, 0.34);
        cairo_arc(cr, 0.5, 0.79, 0.065, 0, kTwoPi);
        cairo_fill(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    }
}

void drawIcon(const Canvas& canvas, const Icon& item) {
    cairo_matrix_t matrix;
    cairo_get_matrix(canvas.cr, &matrix);
    const cairo_hud::ShadowKey key{
        item,         canvas.width,         canvas.height,
        canvas.scale, canvas.capsuleRadius, {matrix.xx, matrix.yx, matrix.xy, matrix.yy, matrix.x0, matrix.y0}};
    withShadow(
        canvas, item.rect, item.shadow,
        [&] {
            // A group, so that a symbol's cut-outs clear only itself.
            cairo_push_group(canvas.cr);
            cairo_save(canvas.cr);
            canvas.enterUnitSquare(item.rect);
            drawSymbol(canvas.cr, item.symbol, item.rgb);
            cairo_restore(canvas.cr);
            cairo_pop_group_to_source(canvas.cr);
            cairo_paint(canvas.cr);
        },
        &key);
}

// ---- The ring -------------------------------------------------------------------

struct Stop {
    double location;
    double red, green, blue, alpha;  // premultiplied
};

std::array<Stop, 9> ringStops() {
    const auto stop = [](double location, std::uint32_t rgb, double alpha) {
        return Stop{location, channel(rgb, 16) * alpha, channel(rgb, 8) * alpha, channel(rgb, 0) * alpha, alpha};
    };
    const double locations[] = {0,
                                0.1111111111111111,
                                0.21666666666666667,
                                0.28888888888888886,
                                0.35555555555555557,
                                0.4,
                                0.45,
                                0.5416666666666666,
                                1};
    return {stop(locations[0], 0, 0),          stop(locations[1], 0xFFFFFF, 0.1), stop(locations[2], 0x35A2DE, 1),
            stop(locations[3], 0x3746CC, 1),   stop(locations[4], 0x9200FF, 1),   stop(locations[5], 0xFF00D6, 1),
            stop(locations[6], 0xFFA02F, 0.6), stop(locations[7], 0, 0),          stop(locations[8], 0, 0)};
}

// The colour at `fraction` of the turn, premultiplied, its alpha and
// channels scaled by `weight` (the pixel's coverage times the opacity).
std::uint32_t colorAt(const std::array<Stop, 9>& stops, double fraction, double weight) {
    std::size_t i = 1;
    while (i < stops.size() - 1 && stops[i].location < fraction) ++i;
    const auto& a = stops[i - 1];
    const auto& b = stops[i];
    const double span = b.location - a.location;
    const double t = span > 0 ? std::clamp((fraction - a.location) / span, 0.0, 1.0) : 0;
    const double scale = 255 * weight;
    const auto mix = [t, scale](double from, double to) {
        return static_cast<std::uint32_t>(std::lround((from + (to - from) * t) * scale));
    };
    return mix(a.alpha, b.alpha) << 24 | mix(a.red, b.red) << 16 | mix(a.green, b.green) << 8 | mix(a.blue, b.blue);
}

// The pixels the ring's shape covers (the even-odd area between its outer
// and inner outlines, antialiased as a fill), each with its angle: the
// gradient starts pointing at the capsule's bottom edge and its colours
// sweep clockwise from there, as the screen shows them. Found once per
// geometry; a frame only turns them.
cairo_hud::RingColors ringGeometry(const Canvas& canvas, const Ring& ring) {
    const int width = devicePixels(canvas.width, canvas.scale);
    const int height = devicePixels(canvas.height, canvas.scale);
    cairo_hud::RingColors colors{newSurface(width, height), {}};
    cairo_surface_set_device_scale(colors.surface.get(), canvas.scale, canvas.scale);
    Surface mask(cairo_image_surface_create(CAIRO_FORMAT_A8, std::max(width, 1), std::max(height, 1)));
    {
        Context painter(cairo_create(mask.get()));
        cairo_scale(painter.get(), canvas.scale, canvas.scale);
        const Canvas target{painter.get(), canvas.width, canvas.height, canvas.scale, canvas.memory};
        cairo_set_fill_rule(painter.get(), CAIRO_FILL_RULE_EVEN_ODD);
        target.roundedRect(ring.outer.rect, ring.outer.cornerRadius);
        target.roundedRect(ring.inner.rect, ring.inner.cornerRadius);
        cairo_fill(painter.get());
    }
    cairo_surface_flush(mask.get());
    const auto* coverage = cairo_image_surface_get_data(mask.get());
    const int maskStride = cairo_image_surface_get_stride(mask.get());
    const int colorStride = cairo_image_surface_get_stride(colors.surface.get());
    const double centreX = canvas.width / 2;
    const double centreY = canvas.height / 2;
    for (int row = 0; row < cairo_image_surface_get_height(mask.get()); ++row) {
        const double y = canvas.height - (row + 0.5) / canvas.scale - centreY;
        for (int column = 0; column < cairo_image_surface_get_width(mask.get()); ++column) {
            const auto covered = coverage[static_cast<std::ptrdiff_t>(row) * maskStride + column];
            if (covered == 0) continue;
            const double x = (column + 0.5) / canvas.scale - centreX;
            // Unturned, the gradient starts at the angle -pi/2 (y up).
            const double turn = (-std::numbers::pi / 2 - std::atan2(y, x)) / kTwoPi;
            colors.pixels.push_back({static_cast<std::size_t>(row) * static_cast<std::size_t>(colorStride / 4) +
                                         static_cast<std::size_t>(column),
                                     covered / 255.0, turn});
        }
    }
    return colors;
}

// Writes the ring's colours at its rotation (counter-clockwise for a
// positive angle in y-up terms) and opacity into the pixels it covers.
void turnRing(const cairo_hud::RingColors& colors, const Ring& ring) {
    static const auto stops = ringStops();
    cairo_surface_flush(colors.surface.get());
    auto* pixels = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(colors.surface.get()));
    const double rotation = ring.rotation / kTwoPi;
    const double opacity = std::clamp(ring.opacity, 0.0, 1.0);
    for (const auto& pixel : colors.pixels) {
        double fraction = pixel.turn + rotation;
        fraction -= std::floor(fraction);
        pixels[pixel.offset] = colorAt(stops, fraction, pixel.coverage * opacity);
    }
    cairo_surface_mark_dirty(colors.surface.get());
}

void drawRing(const Canvas& canvas, const Ring& item) {
    if (!(item.opacity > 0)) return;
    const cairo_hud::RingKey key{canvas.width, canvas.height, canvas.scale, item.outer, item.inner};
    const auto& colors =
        canvas.memory->ringColors.find(key, canvas.memory->frame, [&] { return ringGeometry(canvas, item); });
    turnRing(colors, item);
    cairo_save(canvas.cr);
    cairo_set_source_surface(canvas.cr, colors.surface.get(), 0, 0);
    cairo_paint(canvas.cr);
    cairo_restore(canvas.cr);
}

// ---- Items ---------------------------------------------------------------------

void drawButton(const Canvas& canvas, const Button& item) {
    cairo_t* cr = canvas.cr;
    canvas.roundedRect(item.rect, item.cornerRadius);
    setColor(cr, item.surfaceRGB, item.surfaceAlpha);
    cairo_fill_preserve(cr);
    setColor(cr, item.borderRGB, item.borderAlpha);
    cairo_set_line_width(cr, item.borderWidth);
    cairo_stroke(cr);
    auto* layout = cachedLayout(canvas, item.title, item.font, item.rect.width, 1, TextStyle::centredLabel);
    int textWidth = 0;
    int textHeight = 0;
    pango_layout_get_size(layout, &textWidth, &textHeight);
    const double top = canvas.height - (item.rect.y + item.rect.height) +
                       (item.rect.height - static_cast<double>(textHeight) / PANGO_SCALE) / 2;
    setColor(cr, item.rgb);
    cairo_move_to(cr, item.rect.x, top);
    pango_cairo_show_layout(cr, layout);
}

void drawAnswer(const Canvas& canvas, const Answer& item) {
    cairo_t* cr = canvas.cr;
    cairo_save(cr);
    canvas.roundedRect(item.rect, 0);
    cairo_clip(cr);
    auto* layout =
        cachedLayout(canvas, item.text, HUDFont{13, TextWeight::regular}, item.textFrame.width, 0, TextStyle::answer);
    const double textTop = canvas.height - (item.rect.y + item.rect.height) - item.scrollOffset;
    setColor(cr, item.rgb, item.selectionAlpha);
    for (const auto& box : item.selection)
        cairo_rectangle(cr, item.rect.x + box.x, textTop + box.y, box.width, box.height);
    cairo_fill(cr);
    setColor(cr, item.rgb);
    cairo_move_to(cr, item.rect.x, textTop);
    pango_cairo_show_layout(cr, layout);
    if (item.showsScroller && item.textFrame.height > 0) {
        const double visible = std::min(item.rect.height / item.textFrame.height, 1.0);
        const double knob = std::max(item.rect.height * visible, 8.0);
        const double travel = item.rect.height - knob;
        const double scrollable = std::max(item.textFrame.height - item.rect.height, 1.0);
        const double offset = travel * std::clamp(item.scrollOffset / scrollable, 0.0, 1.0);
        const HUDRect bar{item.rect.x + item.rect.width - 5, item.rect.y + item.rect.height - knob - offset, 3, knob};
        canvas.roundedRect(bar, 1.5);
        setColor(cr, item.rgb, 0.5);
        cairo_fill(cr);
    }
    cairo_restore(cr);
}

// The capsule's background: its first item, filled on the empty capsule. Kept
// as pixels and copied, so a frame does not fill its rounded outline again.
void drawBackground(const Canvas& canvas, const RoundedRect& item, double capsuleRadius) {
    const cairo_hud::BackgroundKey key{canvas.width, canvas.height,     capsuleRadius, canvas.scale,
                                       item.rect,    item.cornerRadius, item.rgb,      item.alpha};
    auto& background = canvas.memory->backgrounds.find(key, canvas.memory->frame, [&] {
        auto made = newSurface(devicePixels(canvas.width, canvas.scale), devicePixels(canvas.height, canvas.scale));
        Context painter(cairo_create(made.get()));
        cairo_scale(painter.get(), canvas.scale, canvas.scale);
        const Canvas target{painter.get(), canvas.width, canvas.height, canvas.scale, canvas.memory};
        clipToCapsule(target, capsuleRadius);
        target.roundedRect(item.rect, item.cornerRadius);
        setColor(painter.get(), item.rgb, item.alpha);
        cairo_fill(painter.get());
        return made;
    });
    cairo_t* cr = canvas.cr;
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_reset_clip(cr);
    clipToAreas(cr, canvas.areas);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, background.get(), 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
}

// A group's own full-size surface, drawn like a Cairo group (transparent,
// clipped to the capsule) but kept between frames by its depth and size.
class Layer {
public:
    Layer(const Canvas& parent, int depth, double capsuleRadius) {
        const int width = devicePixels(parent.width, parent.scale);
        const int height = devicePixels(parent.height, parent.scale);
        auto& kept = parent.memory->layers.find(cairo_hud::LayerKey{depth, width, height}, parent.memory->frame,
                                                [&] { return newSurface(width, height); });
        // A reference of its own: a deeper layer cannot evict it while drawn.
        surface_.reset(cairo_surface_reference(kept.get()));
        clear();
        context_.reset(cairo_create(surface_.get()));
        cairo_scale(context_.get(), parent.scale, parent.scale);
        canvas_ = Canvas{context_.get(), parent.width,  parent.height, parent.scale,
                         parent.memory,  capsuleRadius, parent.areas};
        clipToCapsule(canvas_, capsuleRadius);
        clipToAreas(context_.get(), parent.areas);
    }

    const Canvas& canvas() const { return canvas_; }

    // Paints the layer onto `parent` at `opacity`, scaled about the
    // capsule's centre, blurred first when `blurRadius` is positive.
    void paintOnto(const Canvas& parent, double opacity, double scale = 1, double blurRadius = 0) {
        context_.reset();
        if (blurRadius > 0) boxBlur(surface_.get(), static_cast<int>(std::lround(blurRadius * parent.scale / 2)));
        // The device scale maps the layer back to points.
        cairo_surface_set_device_scale(surface_.get(), parent.scale, parent.scale);
        cairo_t* cr = parent.cr;
        cairo_save(cr);
        if (scale != 1) {
            cairo_translate(cr, parent.width / 2, parent.height / 2);
            cairo_scale(cr, scale, scale);
            cairo_translate(cr, -parent.width / 2, -parent.height / 2);
        }
        cairo_set_source_surface(cr, surface_.get(), 0, 0);
        cairo_paint_with_alpha(cr, std::clamp(opacity, 0.0, 1.0));
        cairo_restore(cr);
    }

private:
    void clear() {
        cairo_surface_set_device_scale(surface_.get(), 1, 1);
        cairo_surface_flush(surface_.get());
        std::memset(cairo_image_surface_get_data(surface_.get()), 0,
                    static_cast<std::size_t>(cairo_image_surface_get_stride(surface_.get())) *
                        cairo_image_surface_get_height(surface_.get()));
        cairo_surface_mark_dirty(surface_.get());
    }

    Surface surface_;
    Context context_;
    Canvas canvas_{};
};

// One frame: the items in order, each group on a layer of its own.
class FramePainter {
public:
    FramePainter(const HUDDisplayList& list, const Canvas& output) : list_(list), output_(output) {
        // Drawn straight onto the transparent picture, the capsule at full
        // alpha has the same pixels as a group painted onto it.
        if (!(list.alpha >= 1)) capsule_.emplace(output, 0, list.cornerRadius);
        if (!capsule_) clipToCapsule(output, list.cornerRadius);
    }

    void paint() {
        for (std::size_t i = 0; i < list_.items.size(); ++i) {
            const auto* background = std::get_if<RoundedRect>(&list_.items[i]);
            if (i == 0 && background) {
                drawBackground(current(), *background, list_.cornerRadius);
            } else if (!outsideAreas(list_.items[i])) {
                std::visit([this](const auto& item) { draw(item); }, list_.items[i]);
            }
        }
        while (!groups_.empty()) endGroup();
        if (capsule_) capsule_->paintOnto(output_, list_.alpha);
    }

private:
    // Labels and symbols cast blurred shadows, costly even where clipped:
    // one that cannot reach an area being painted again is left out.
    bool outsideAreas(const HUDDisplayItem& item) const {
        if (const auto* text = std::get_if<Text>(&item)) {
            // Glyphs may stand out of their box by up to their size.
            return !mayTouchAreas(current(), text->rect, shadowReach(text->shadow) + text->font.size);
        }
        if (const auto* icon = std::get_if<Icon>(&item)) {
            return !mayTouchAreas(current(), icon->rect, shadowReach(icon->shadow) + kItemReach);
        }
        return false;
    }

    const Canvas& current() const {
        if (!groups_.empty()) return groups_.back().second->canvas();
        return capsule_ ? capsule_->canvas() : output_;
    }

    void draw(const RoundedRect& item) { fillRoundedRect(item.rect, item.cornerRadius, item.rgb, item.alpha); }
    void draw(const Bar& item) { fillRoundedRect(item.rect, item.cornerRadius, item.rgb, item.alpha); }
    void draw(const Dot& item) { fillRoundedRect(item.rect, item.rect.width / 2, item.rgb, item.opacity); }
    void draw(const Ring& item) { drawRing(current(), item); }
    void draw(const Icon& item) { drawIcon(current(), item); }
    void draw(const Text& item) { drawText(current(), item); }
    void draw(const Button& item) { drawButton(current(), item); }
    void draw(const Answer& item) { drawAnswer(current(), item); }
    void draw(const BeginGroup& item) {
        auto layer = std::make_unique<Layer>(current(), static_cast<int>(groups_.size()) + 1, list_.cornerRadius);
        groups_.emplace_back(item, std::move(layer));
    }
    void draw(const EndGroup&) {
        if (!groups_.empty()) endGroup();
    }

    void fillRoundedRect(const HUDRect& rect, double cornerRadius, std::uint32_t rgb, double alpha) {
        const auto& canvas = current();
        canvas.roundedRect(rect, cornerRadius);
        setColor(canvas.cr, rgb, alpha);
        cairo_fill(canvas.cr);
    }

    void endGroup() {
        auto [group, layer] = std::move(groups_.back());
        groups_.pop_back();
        layer->paintOnto(current(), group.opacity, group.scale, group.blurRadius);
    }

    const HUDDisplayList& list_;
    Canvas output_;
    std::optional<Layer> capsule_;
    std::vector<std::pair<BeginGroup, std::unique_ptr<Layer>>> groups_;
};

}  // namespace

CairoHUDPainter::CairoHUDPainter() : kept_(std::make_unique<cairo_hud::FrameMemory>()) {}
CairoHUDPainter::~CairoHUDPainter() = default;
CairoHUDPainter::CairoHUDPainter(CairoHUDPainter&&) noexcept = default;
CairoHUDPainter& CairoHUDPainter::operator=(CairoHUDPainter&&) noexcept = default;

void CairoHUDPainter::setTextScale(double textScale) {
    if (!kept_) kept_ = std::make_unique<cairo_hud::FrameMemory>();
    kept_->textScale = textScale > 0 ? textScale : 1;
}

HUDImage CairoHUDPainter::paint(const HUDDisplayList& list, int scale) {
    HUDImage image;
    paint(list, scale, image);
    return image;
}

void CairoHUDPainter::paint(const HUDDisplayList& list, int scale, HUDImage& image) {
    scale = std::max(scale, 1);
    image.width = devicePixels(list.width, scale);
    image.height = devicePixels(list.height, scale);
    image.pixels.assign(static_cast<std::size_t>(image.width) * image.height, 0);
    if (image.width <= 0 || image.height <= 0) return;
    paintPixels(list, scale, image, nullptr);
}

std::vector<HUDImageArea> CairoHUDPainter::repaint(const HUDDisplayList& list, int scale, HUDImage& image,
                                                   std::span<const HUDRect> areas) {
    scale = std::max(scale, 1);
    if (image.width != devicePixels(list.width, scale) || image.height != devicePixels(list.height, scale) ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * image.height) {
        paint(list, scale, image);
        return {HUDImageArea{0, 0, image.width, image.height}};
    }
    // Whole pixels around each area, flipped to rows from the top.
    std::vector<HUDImageArea> pixels;
    for (const auto& area : areas) {
        const int left = std::max(static_cast<int>(std::floor(area.x * scale)), 0);
        const int right = std::min(static_cast<int>(std::ceil((area.x + area.width) * scale)), image.width);
        const int top = std::max(static_cast<int>(std::floor((list.height - (area.y + area.height)) * scale)), 0);
        const int bottom = std::min(static_cast<int>(std::ceil((list.height - area.y) * scale)), image.height);
        if (left < right && top < bottom) pixels.push_back({left, top, right - left, bottom - top});
    }
    if (pixels.empty()) return {};
    for (const auto& area : pixels) {
        for (int row = area.y; row < area.y + area.height; ++row) {
            auto* start = image.pixels.data() + static_cast<std::ptrdiff_t>(row) * image.width + area.x;
            std::fill(start, start + area.width, 0u);
        }
    }
    paintPixels(list, scale, image, &pixels);
    return pixels;
}

void CairoHUDPainter::paintPixels(const HUDDisplayList& list, int scale, HUDImage& image,
                                  const std::vector<HUDImageArea>* areas) {
    if (!kept_) kept_ = std::make_unique<cairo_hud::FrameMemory>();
    ++kept_->frame;
    // The picture is drawn in place: its rows are exactly Cairo's ARGB32 rows.
    Surface surface(cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(image.pixels.data()),
                                                        CAIRO_FORMAT_ARGB32, image.width, image.height,
                                                        image.width * 4));
    Context context(cairo_create(surface.get()));
    clipToAreas(context.get(), areas);
    cairo_scale(context.get(), scale, scale);
    FramePainter(list, Canvas{context.get(), list.width, list.height, scale, kept_.get(), list.cornerRadius, areas})
        .paint();
    context.reset();
    cairo_surface_flush(surface.get());
    kept_->endFrame();
}

Status HUDImage::writePNG(const std::filesystem::path& path) const {
    std::vector<std::uint32_t> copy = pixels;
    Surface surface(cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(copy.data()),
                                                        CAIRO_FORMAT_ARGB32, width, height, width * 4));
    if (cairo_surface_write_to_png(surface.get(), path.c_str()) != CAIRO_STATUS_SUCCESS) {
        return fail("MurmoHUDImage", 1, "could not write " + path.string());
    }
    return {};
}

std::string CairoHUDPainter::resolvedFontFamily() {
    PangoFontMap* map = pango_cairo_font_map_get_default();
    glib::Object<PangoContext> context(pango_font_map_create_context(map));
    FontDescription wanted(pango_font_description_from_string((std::string(kFontFamily) + " 12").c_str()));
    glib::Object<PangoFont> font(pango_font_map_load_font(map, context.get(), wanted.get()));
    if (!font) return {};
    FontDescription found(pango_font_describe(font.get()));
    const char* family = pango_font_description_get_family(found.get());
    return family ? family : "";
}

}  // namespace murmo
