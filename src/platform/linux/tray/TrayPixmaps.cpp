#include "platform/linux/tray/TrayPixmaps.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace murmo {

namespace {

// The bytes of `pixbuf` (RGB or RGBA, 8 bits) in network-order ARGB.
std::vector<std::uint8_t> networkOrderArgb(GdkPixbuf* pixbuf) {
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const bool hasAlpha = gdk_pixbuf_get_has_alpha(pixbuf);
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
    std::vector<std::uint8_t> argb;
    argb.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (int y = 0; y < height; ++y) {
        const guint8* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            const guint8* pixel = row + static_cast<std::ptrdiff_t>(x) * channels;
            argb.push_back(hasAlpha ? pixel[3] : 0xff);
            argb.push_back(pixel[0]);
            argb.push_back(pixel[1]);
            argb.push_back(pixel[2]);
        }
    }
    return argb;
}

// `image` centred on a transparent square of `side` pixels.
glib::Object<GdkPixbuf> squared(GdkPixbuf* image, int side) {
    glib::Object<GdkPixbuf> square(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, side, side));
    gdk_pixbuf_fill(square.get(), 0);
    const int width = gdk_pixbuf_get_width(image);
    const int height = gdk_pixbuf_get_height(image);
    // Whole pixels, so the image stays sharp.
    const int left = (side - width) / 2;
    const int top = (side - height) / 2;
    gdk_pixbuf_composite(image, square.get(), left, top, width, height, left, top, 1, 1, GDK_INTERP_BILINEAR, 255);
    return square;
}

}  // namespace

std::optional<std::vector<TrayPixmap>> renderTrayPixmaps(const std::filesystem::path& file) {
    std::vector<TrayPixmap> pixmaps;
    for (const auto side : kTrayPixmapSides) {
        GError* rawError = nullptr;
        glib::Object<GdkPixbuf> image(gdk_pixbuf_new_from_file_at_scale(file.c_str(), side, side, TRUE, &rawError));
        const glib::Error error(rawError);
        if (!image) return std::nullopt;
        const auto square = squared(image.get(), side);
        pixmaps.push_back({.side = side, .argb = networkOrderArgb(square.get())});
    }
    return pixmaps;
}

std::vector<TrayPixmap> dimmedTrayPixmaps(std::vector<TrayPixmap> pixmaps) {
    for (auto& pixmap : pixmaps) {
        for (std::size_t alpha = 0; alpha < pixmap.argb.size(); alpha += 4) pixmap.argb[alpha] /= 2;
    }
    return pixmaps;
}

glib::Variant trayPixmapsVariant(const std::vector<TrayPixmap>& pixmaps) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
    for (const auto& pixmap : pixmaps) {
        GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, pixmap.argb.data(), pixmap.argb.size(), 1);
        g_variant_builder_add(&builder, "(ii@ay)", pixmap.side, pixmap.side, bytes);
    }
    return glib::adoptVariant(g_variant_builder_end(&builder));
}

}  // namespace murmo
