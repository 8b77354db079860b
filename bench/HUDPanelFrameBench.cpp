// One HUD frame until it is on screen: the panel (GtkHUDSurface) asked for a
// new picture of the listening capsule, until the X server shows it. Beside
// it, the floor: the same display list painted by CairoHUDPainter and copied
// with bare Cairo onto a plain X window of the same size, until the server
// shows that. Prints the ratio; the difference is what the panel's own work
// (its scene, its shape, its posted draw) adds to a frame.
//
// Each iteration alternates the capsule's colour and waits until a probe
// pixel (one whose two pictures differ, opaque in both) reads back the new
// colour through XGetImage on an observer connection of its own.
//
// Needs the tests' private desktop (an X server without a compositing
// manager): run it as
//   tests/support/desktop-session.sh build/dev/bench/bench_HUDPanelFrameBench

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <glib.h>
#include <gtk/gtk.h>

#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>

#include "hud/HUDRestingState.h"
#include "platform/linux/cairo/CairoHUDPainter.h"
#include "platform/linux/gtk/GtkHUDSurface.h"
#include "runtime/glib/GLibLoop.h"
#include "support/RatioReporter.h"

// Last: Xlib's macros must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo-xlib.h>

namespace {

using namespace murmo;

constexpr int kLeft = 300;
constexpr int kTop = 200;

// The listening capsule at one moment, its surface in one of two colours.
HUDDisplayList capsule(int variant) {
    HUDRestingOptions options;
    options.levels = {0.1, 0.3, 0.6, 1, 0.7, 0.4, 0.2};
    const auto state = restingHUDState(HUDMode::of(HUDMode::Kind::listening), options);
    auto list = sceneAt(state, MonotonicTime(std::chrono::seconds(1)));
    list.animating = false;
    for (auto& item : list.items) {
        if (auto* surface = std::get_if<hud_scene::RoundedRect>(&item)) {
            surface->rgb = variant == 0 ? 0x202020 : 0x6a4a2a;
            break;
        }
    }
    return list;
}

struct Probe {
    int x = 0;
    int y = 0;
    std::array<unsigned long, 2> colours{};
};

// A pixel opaque in both pictures whose colours differ.
Probe findProbe() {
    CairoHUDPainter painter;
    const auto first = painter.paint(capsule(0), 1);
    const auto second = painter.paint(capsule(1), 1);
    for (int y = first.height / 2; y < first.height; ++y) {
        for (int x = 0; x < first.width; ++x) {
            const auto a = first.at(x, y);
            const auto b = second.at(x, y);
            if ((a >> 24) == 0xff && (b >> 24) == 0xff && a != b) return {x, y, {a & 0xffffff, b & 0xffffff}};
        }
    }
    throw std::runtime_error("the two pictures do not differ anywhere opaque");
}

// An X connection that reads what the server shows.
class Observer {
public:
    Observer() : display_(XOpenDisplay(nullptr)) {
        if (!display_) throw std::runtime_error("no X display: run inside tests/support/desktop-session.sh");
    }
    ~Observer() { XCloseDisplay(display_); }
    Observer(const Observer&) = delete;
    Observer& operator=(const Observer&) = delete;

    Display* display() const { return display_; }

    unsigned long pixel(int x, int y) {
        XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image) return ~0UL;
        const unsigned long value = XGetPixel(image, 0, 0) & 0xffffff;
        XDestroyImage(image);
        return value;
    }

private:
    Display* display_;
};

// Runs the default main context until `done`, waking every millisecond too:
// the server may show a picture only after the paint's iteration ended.
template <class Done>
void pumpUntil(Done done) {
    GSource* heartbeat = g_timeout_source_new(1);
    g_source_set_callback(
        heartbeat, [](gpointer) -> gboolean { return TRUE; }, nullptr, nullptr);
    g_source_attach(heartbeat, nullptr);
    while (!done()) g_main_context_iteration(nullptr, TRUE);
    g_source_destroy(heartbeat);
    g_source_unref(heartbeat);
}

void BM_PanelFrameOnScreen(benchmark::State& state) {
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check()) {
        state.SkipWithError("no X display: run inside tests/support/desktop-session.sh");
        return;
    }
    const auto probe = findProbe();
    const std::array<HUDDisplayList, 2> lists{capsule(0), capsule(1)};
    Observer observer;
    GLibLoop loop;
    auto created = GtkHUDSurface::create(loop, nullptr);
    if (!created) {
        state.SkipWithError(created.error().message.c_str());
        return;
    }
    auto& surface = **created;
    int variant = 0;
    surface.setScene([&](MonotonicTime) { return lists[variant]; });
    const auto frame =
        X11HUDScreens(observer.display(), 1)
            .coordinates()
            .toGlobal(X11PixelRect{kLeft, kTop, static_cast<int>(lists[0].width), static_cast<int>(lists[0].height)});
    surface.setPanelFrame(frame);
    surface.orderFront();
    const auto shown = [&] { return observer.pixel(kLeft + probe.x, kTop + probe.y) == probe.colours[variant]; };
    pumpUntil(shown);
    for (auto _ : state) {
        variant ^= 1;
        surface.setNeedsDisplay();
        pumpUntil(shown);
    }
    surface.orderOut();
}
BENCHMARK(BM_PanelFrameOnScreen)->Unit(benchmark::kMicrosecond);

void BM_BareCairoFrameOnScreen(benchmark::State& state) {
    const auto probe = findProbe();
    const std::array<HUDDisplayList, 2> lists{capsule(0), capsule(1)};
    Observer observer;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        state.SkipWithError("no X display: run inside tests/support/desktop-session.sh");
        return;
    }
    const int width = static_cast<int>(lists[0].width);
    const int height = static_cast<int>(lists[0].height);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    const Window window = XCreateWindow(display, DefaultRootWindow(display), kLeft, kTop, width, height, 0,
                                        CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    XMapRaised(display, window);
    XSync(display, False);
    cairo_surface_t* target =
        cairo_xlib_surface_create(display, window, DefaultVisual(display, DefaultScreen(display)), width, height);
    CairoHUDPainter painter;
    int variant = 0;
    const auto paint = [&] {
        auto image = painter.paint(lists[variant], 1);
        cairo_surface_t* picture =
            cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(image.pixels.data()),
                                                CAIRO_FORMAT_ARGB32, image.width, image.height, image.width * 4);
        cairo_t* cr = cairo_create(target);
        cairo_set_source_surface(cr, picture, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(picture);
        cairo_surface_flush(target);
        XFlush(display);
    };
    const auto shown = [&] { return observer.pixel(kLeft + probe.x, kTop + probe.y) == probe.colours[variant]; };
    paint();
    while (!shown()) {
    }
    for (auto _ : state) {
        variant ^= 1;
        paint();
        while (!shown()) {
        }
    }
    cairo_surface_destroy(target);
    XDestroyWindow(display, window);
    XCloseDisplay(display);
}
BENCHMARK(BM_BareCairoFrameOnScreen)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return murmo::bench::runWithRatio(argc, argv, [](const murmo::bench::RatioReporter& reporter) {
        if (auto ratio = reporter.ratio("BM_PanelFrameOnScreen", "BM_BareCairoFrameOnScreen")) {
            std::printf("PanelFrameOnScreen: %.1fx a bare Cairo paint of the same display list into a plain X window\n",
                        *ratio);
        }
    });
}
