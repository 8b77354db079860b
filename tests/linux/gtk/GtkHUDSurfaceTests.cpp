// The HUD's panel in the test desktop: what the server shows of each mode's
// picture over a known window below, without a compositing manager and with
// one coming and going; that a still scene is drawn only when asked; that the
// panel never takes the focus, as X, the toolkit and screen readers see it;
// where presses go with and without click-through; the settings daemon's
// theme and animation settings; the copy offer's button clicked on screen
// filling the clipboard; the answer scrolled by the wheel and selected by a
// drag, read back as the primary selection; the screens read from RandR monitors and the main
// one following the active window, else the pointer.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "hud/HUDController.h"
#include "hud/HUDRestingState.h"
#include "platform/linux/cairo/CairoHUDPainter.h"
#include "platform/linux/cairo/PangoTextMeasure.h"
#include "platform/linux/gtk/GtkHUDSurface.h"
#include "platform/linux/x11/X11ClipboardPasteboard.h"
#include "platform/linux/x11/X11HUDScreens.h"
#include "platform/linux/x11/X11PanelShape.h"
#include "runtime/glib/GLibLoop.h"
#include "support/PipedChild.h"
#include "support/TemporaryDirectory.h"
#include "support/linux/MainContextPump.h"
#include "support/linux/OwnAccessibleTree.h"
#include "support/x11/XServerPointer.h"

// Last: Xlib's macros must not reach the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>

#include "XManagedPlacement.h"

namespace murmo::testing {
namespace {

constexpr unsigned long kBelowColour = 0x3366cc;
constexpr std::uint32_t kCapsuleColour = 0x1a1a1a;
// The panel in X pixels; the window below covers it with a margin.
constexpr X11PixelRect kPanelPixels{200, 150, 200, 60};

HUDDisplayList capsule(double width, double height) {
    HUDDisplayList list{.width = width, .height = height, .alpha = 1, .cornerRadius = height / 2, .items = {}};
    list.items.push_back(hud_scene::RoundedRect{{0, 0, width, height}, height / 2, kCapsuleColour, 1});
    return list;
}

TEST(HUDScreenGeometryTest, DropsRepeatedMonitorsAndThoseHoldingOthers) {
    struct Case {
        const char* what;
        std::vector<X11PixelRect> monitors;
        std::vector<X11PixelRect> kept;
    };
    const std::vector<Case> cases{
        {"one", {{0, 0, 1280, 800}}, {{0, 0, 1280, 800}}},
        {"screen-wide beside two halves",
         {{0, 0, 1280, 800}, {0, 0, 640, 800}, {640, 0, 640, 800}},
         {{0, 0, 640, 800}, {640, 0, 640, 800}}},
        {"mirrored", {{0, 0, 1280, 800}, {0, 0, 1280, 800}}, {{0, 0, 1280, 800}}},
        {"side by side", {{0, 0, 1280, 800}, {1280, 0, 1920, 1080}}, {{0, 0, 1280, 800}, {1280, 0, 1920, 1080}}},
        {"empty monitor ignored", {{0, 0, 0, 0}, {0, 0, 1280, 800}}, {{0, 0, 1280, 800}}},
    };
    for (const auto& c : cases) EXPECT_EQ(distinctMonitors(c.monitors), c.kept) << c.what;
}

TEST(HUDScreenGeometryTest, GlobalPointsCountUpFromTheFirstScreensBottomLeft) {
    // The first screen is the lower right one; a taller one sits left of it.
    const X11HUDCoordinates coordinates({1000, 280, 1280, 800}, 1);
    EXPECT_EQ(coordinates.toGlobal(X11PixelRect{1000, 1070, 100, 10}), (HUDRect{0, 0, 100, 10}));
    EXPECT_EQ(coordinates.toGlobal(X11PixelRect{0, 0, 1000, 1080}), (HUDRect{-1000, 0, 1000, 1080}));
    EXPECT_EQ(coordinates.toGlobal(1000, 1080), (HUDPoint{0, 0}));
    for (const auto rect : {X11PixelRect{1200, 300, 82, 37}, X11PixelRect{5, 7, 1, 1}}) {
        EXPECT_EQ(coordinates.toPixels(coordinates.toGlobal(rect)), rect);
    }
    const X11HUDCoordinates doubled({0, 0, 2560, 1600}, 2);
    EXPECT_EQ(doubled.toGlobal(X11PixelRect{0, 1560, 200, 40}), (HUDRect{0, 0, 100, 20}));
}

TEST(HUDPanelShapeTest, CoversPixelsAtLeastHalfOpaqueInBands) {
    HUDImage image{4,
                   3,
                   {0x00000000, 0xff000000, 0xff000000, 0x7f000000,  //
                    0x00000000, 0x80ffffff, 0xff000000, 0x00000000,  //
                    0xff000000, 0x00000000, 0x00000000, 0xff000000}};
    EXPECT_EQ(coveredPixels(image), (std::vector<X11PixelRect>{{1, 0, 2, 2}, {0, 2, 1, 1}, {3, 2, 1, 1}}));
}

std::string describe(const X11PixelRect& rect) {
    return std::to_string(rect.width) + "x" + std::to_string(rect.height) + "+" + std::to_string(rect.x) + "+" +
           std::to_string(rect.y);
}

std::string settingName(GtkSettings* settings) {
    char* theme = nullptr;
    g_object_get(settings, "gtk-theme-name", &theme, nullptr);
    std::string name = theme ? theme : "";
    g_free(theme);
    return name;
}

// A helper program ended and reaped when the test is done with it.
struct StoppedAtEnd {
    explicit StoppedAtEnd(pid_t child) : pid(child) {}
    StoppedAtEnd(const StoppedAtEnd&) = delete;
    StoppedAtEnd& operator=(const StoppedAtEnd&) = delete;
    ~StoppedAtEnd() { stop(); }
    void stop() {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        reapOrKill(pid, kDesktopPatience);
        pid = -1;
    }
    pid_t pid;
};

class GtkHUDSurfaceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gdk_set_allowed_backends("x11");
        ASSERT_TRUE(gtk_init_check()) << "no X display";
    }

    void SetUp() override {
        x = XOpenDisplay(nullptr);
        ASSERT_NE(x, nullptr);
        auto created = GtkHUDSurface::create(loop, nullptr);
        ASSERT_TRUE(created) << created.error().message;
        surface = std::move(*created);
        surface->setScene([](MonotonicTime) { return capsule(kPanelPixels.width, kPanelPixels.height); });
        surface->setPanelInput({.hoverChanged = {},
                                .clicked = [this](HUDPoint point) { clicks.push_back(point); },
                                .scrolled = {},
                                .dragged = {}});
        surface->setPanelFrame(panelFrame());
    }

    void TearDown() override {
        for (const Atom name : monitorNames) XRRDeleteMonitor(x, DefaultRootWindow(x), name);
        for (const Window window : managed) XDestroyWindow(x, window);
        surface.reset();
        if (below) XDestroyWindow(x, below);
        if (x) XCloseDisplay(x);
    }

    HUDRect panelFrame() const { return surface->screens().empty() ? HUDRect{} : coordinates().toGlobal(kPanelPixels); }
    X11HUDCoordinates coordinates() const { return X11HUDScreens(x, 1).coordinates(); }

    // A plain window under the panel that logs the presses it gets; opened
    // again, it moves under the panel's pixels of now.
    void openWindowBelow() {
        if (below) {
            XMoveResizeWindow(x, below, panelPixels.x - 50, panelPixels.y - 50, panelPixels.width + 100,
                              panelPixels.height + 100);
            XSync(x, False);
            return;
        }
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = kBelowColour;
        attributes.event_mask = ButtonPressMask | ExposureMask;
        below = XCreateWindow(x, DefaultRootWindow(x), panelPixels.x - 50, panelPixels.y - 50, panelPixels.width + 100,
                              panelPixels.height + 100, 0, CopyFromParent, InputOutput, CopyFromParent,
                              CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
        XMapRaised(x, below);
        XSync(x, False);
        ASSERT_TRUE(pumpUntil([&] { return viewable(below); }));
    }

    bool viewable(Window window) {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(x, window, &attributes) && attributes.map_state == IsViewable;
    }

    // Presses the server's button at a root pixel, as the user would.
    void pressAt(int rootX, int rootY) {
        XWarpPointer(x, None, DefaultRootWindow(x), 0, 0, 0, 0, rootX, rootY);
        XTestFakeButtonEvent(x, 1, True, CurrentTime);
        XTestFakeButtonEvent(x, 1, False, CurrentTime);
        XSync(x, False);
    }

    int pressesBelow() {
        XSync(x, False);
        while (XPending(x)) {
            XEvent event;
            XNextEvent(x, &event);
            if (event.type == ButtonPress && event.xbutton.window == below) ++belowPresses;
        }
        return belowPresses;
    }

    // The painter's picture of the test scene, premultiplied ARGB.
    const HUDImage& painted() {
        if (!picture) picture = CairoHUDPainter().paint(capsule(kPanelPixels.width, kPanelPixels.height), 1);
        return *picture;
    }

    // Shows `list` as a still scene at the panel's top left of the test
    // scene, in a panel of the list's size.
    void showStill(const HUDDisplayList& list) {
        picture = CairoHUDPainter().paint(list, 1);
        panelPixels = {kPanelPixels.x, kPanelPixels.y, picture->width, picture->height};
        surface->setScene([list](MonotonicTime) { return list; });
        surface->setPanelFrame(coordinates().toGlobal(panelPixels));
        surface->setNeedsDisplay();
    }

    // What the server should show for one painted pixel over the window below;
    // absent where any value passes (a soft edge without a compositor).
    using Expectation = std::function<std::optional<std::uint32_t>(std::uint32_t painted)>;

    static std::optional<std::uint32_t> withoutCompositor(std::uint32_t painted) {
        const auto alpha = painted >> 24;
        if (alpha == 0xff) return painted & 0xffffff;
        if (alpha == 0) return static_cast<std::uint32_t>(kBelowColour);
        return std::nullopt;
    }

    // The painted pixel faded to `alpha` and laid over the window below.
    static Expectation blendedAt(double alpha) {
        return [alpha](std::uint32_t painted) -> std::optional<std::uint32_t> {
            const double coverage = alpha * (painted >> 24) / 255.0;
            std::uint32_t result = 0;
            for (const int shift : {16, 8, 0}) {
                const double source = alpha * ((painted >> shift) & 0xff);
                const double below = (kBelowColour >> shift) & 0xff;
                result |= static_cast<std::uint32_t>(std::lround(source + below * (1 - coverage))) << shift;
            }
            return result;
        };
    }

    // Waits until the root's pixels over the panel are what `expected` says,
    // each channel within a rounding step or two; describes the last
    // difference in `pixelReport` otherwise.
    bool serverShows(const Expectation& expected) {
        constexpr int kTolerance = 3;
        return pumpUntil([&] {
            if (!viewable(surface->xWindow()) || surface->framesDrawn() == 0) return false;
            XImage* image = XGetImage(x, DefaultRootWindow(x), panelPixels.x, panelPixels.y, panelPixels.width,
                                      panelPixels.height, AllPlanes, ZPixmap);
            if (!image) return false;
            int mismatches = 0;
            for (int py = 0; py < painted().height; ++py) {
                for (int px = 0; px < painted().width; ++px) {
                    const auto want = expected(painted().at(px, py));
                    const auto got = static_cast<std::uint32_t>(XGetPixel(image, px, py) & 0xffffff);
                    if (!want || channelsWithin(got, *want, kTolerance)) continue;
                    if (mismatches++ == 0) {
                        pixelReport = "at " + std::to_string(px) + "," + std::to_string(py) + ": " + hex(got) +
                                      " instead of " + hex(*want);
                    }
                }
            }
            XDestroyImage(image);
            if (mismatches > 0) pixelReport = std::to_string(mismatches) + " pixels differ, first " + pixelReport;
            return mismatches == 0;
        });
    }

    static bool channelsWithin(std::uint32_t a, std::uint32_t b, int tolerance) {
        for (const int shift : {16, 8, 0}) {
            if (std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)) > tolerance) {
                return false;
            }
        }
        return true;
    }

    static std::string hex(std::uint32_t rgb) {
        char text[8];
        std::snprintf(text, sizeof text, "%06x", rgb);
        return text;
    }

    // The rectangles of the panel's input shape: none while it lets presses through.
    // A window's place on the root, in pixels.
    X11PixelRect windowPixels(Window window) {
        XWindowAttributes attributes{};
        Window child = 0;
        int rootX = 0;
        int rootY = 0;
        XGetWindowAttributes(x, window, &attributes);
        XTranslateCoordinates(x, window, DefaultRootWindow(x), 0, 0, &rootX, &rootY, &child);
        return {rootX, rootY, attributes.width, attributes.height};
    }

    // Splits the root into two RandR monitors side by side, left first, and
    // waits until the surface sees them.
    void splitIntoTwoMonitors() {
        const int width = DisplayWidth(x, DefaultScreen(x));
        const int height = DisplayHeight(x, DefaultScreen(x));
        for (const auto& [name, left] : {std::pair{"HUD-LEFT", 0}, std::pair{"HUD-RIGHT", 1}}) {
            XRRMonitorInfo monitor{};
            monitor.name = XInternAtom(x, name, False);
            monitorNames.push_back(monitor.name);
            monitor.x = left * width / 2;
            monitor.width = width / 2;
            monitor.height = height;
            monitor.mwidth = 100;
            monitor.mheight = 100;
            monitor.noutput = 0;
            XRRSetMonitor(x, DefaultRootWindow(x), &monitor);
        }
        XSync(x, False);
        ASSERT_TRUE(pumpUntil([&] { return surface->screens().size() == 2; }));
    }

    void removeMonitors() {
        for (const Atom name : monitorNames) XRRDeleteMonitor(x, DefaultRootWindow(x), name);
        monitorNames.clear();
        XSync(x, False);
    }

    // A window the window manager manages, asked for at `pixels`, mapped and
    // made the active one.
    Window openManagedWindow(const X11PixelRect& pixels) {
        XSetWindowAttributes attributes{};
        attributes.background_pixel = kBelowColour;
        const Window window = XCreateWindow(x, DefaultRootWindow(x), pixels.x, pixels.y, pixels.width, pixels.height, 0,
                                            CopyFromParent, InputOutput, CopyFromParent, CWBackPixel, &attributes);
        managed.push_back(window);
        askForDialogAt(x, window, pixels);
        XMapWindow(x, window);
        XSync(x, False);
        return window;
    }

    int inputRectangles() {
        int count = 0;
        int ordering = 0;
        XRectangle* rectangles = XShapeGetRectangles(x, surface->xWindow(), ShapeInput, &count, &ordering);
        if (rectangles) XFree(rectangles);
        return count;
    }

    Window focusWindow() {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(x, &focus, &revert);
        return focus;
    }

    long activeWindow() {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(x, DefaultRootWindow(x), XInternAtom(x, "_NET_ACTIVE_WINDOW", False), 0, 1, False, XA_WINDOW,
                           &type, &format, &items, &after, &data);
        const long value = data && items ? *reinterpret_cast<long*>(data) : 0;
        if (data) XFree(data);
        return value;
    }

    // The controller's panel has come to rest where its frame says: risen,
    // faded in, its content still (the ring may turn).
    bool settles(const HUDController& hud) {
        return pumpUntil([&] {
            const auto now = loop.clock().now();
            return viewable(surface->xWindow()) && surface->panelAlpha() == 1 && !hud.state().panel.isAnimating(now) &&
                   !hud.state().contentGroup.isAnimating(now) &&
                   windowPixels(surface->xWindow()) == coordinates().toPixels(surface->panelFrame());
        });
    }

    // A point of the panel's content as a pixel of the root.
    std::pair<int, int> rootPixel(HUDPoint content) {
        const auto panel = coordinates().toPixels(surface->panelFrame());
        const int scale = coordinates().scale();
        return {panel.x + static_cast<int>(std::lround(content.x * scale)),
                panel.y + panel.height - static_cast<int>(std::lround(content.y * scale))};
    }

    // Waits until the server shows, over the answer's view, the painter's
    // picture of `list` (no compositing manager: opaque pixels as painted).
    bool serverShowsAnswer(const HUDDisplayList& list, const HUDRect& view) {
        const auto painted = CairoHUDPainter().paint(list, 1);
        const auto panel = coordinates().toPixels(surface->panelFrame());
        const int left = static_cast<int>(std::ceil(view.x));
        const int top = panel.height - static_cast<int>(std::floor(view.y + view.height));
        const int width = static_cast<int>(std::floor(view.width));
        const int height = static_cast<int>(std::floor(view.height));
        return pumpUntil([&] {
            XImage* image =
                XGetImage(x, DefaultRootWindow(x), panel.x + left, panel.y + top, width, height, AllPlanes, ZPixmap);
            if (!image) return false;
            int mismatches = 0;
            int compared = 0;
            for (int py = 0; py < height; ++py) {
                for (int px = 0; px < width; ++px) {
                    const auto want = withoutCompositor(painted.at(left + px, top + py));
                    if (!want) continue;
                    ++compared;
                    const auto got = static_cast<std::uint32_t>(XGetPixel(image, px, py) & 0xffffff);
                    if (!channelsWithin(got, *want, 3) && mismatches++ == 0) {
                        pixelReport = "at " + std::to_string(px) + "," + std::to_string(py) + ": " + hex(got) +
                                      " instead of " + hex(*want);
                    }
                }
            }
            XDestroyImage(image);
            if (mismatches > 0) pixelReport = std::to_string(mismatches) + " pixels differ, first " + pixelReport;
            return compared > 0 && mismatches == 0;
        });
    }

    // Turns the wheel over the panel, one notch down (button 5) at a time.
    // A window of this process titled `title`, active, its one entry holding
    // the focus, as where the user types; null when it never became active.
    GtkWidget* presentFocusedEntry(const char* title) {
        GtkWidget* window = gtk_window_new();
        if (*title != '\0') gtk_window_set_title(GTK_WINDOW(window), title);
        GtkWidget* entry = gtk_entry_new();
        gtk_window_set_child(GTK_WINDOW(window), entry);
        gtk_window_present(GTK_WINDOW(window));
        if (!pumpUntil([&] { return gtk_window_is_active(GTK_WINDOW(window)) && activeWindow() != 0; })) return nullptr;
        gtk_widget_grab_focus(entry);
        return window;
    }

    void wheelDown(int notches) {
        for (int i = 0; i < notches; ++i) {
            XTestFakeButtonEvent(x, 5, True, CurrentTime);
            XTestFakeButtonEvent(x, 5, False, CurrentTime);
        }
        XSync(x, False);
    }

    GLibLoop loop;
    Display* x = nullptr;
    Window below = 0;
    std::vector<Atom> monitorNames;
    std::vector<Window> managed;
    // Where the panel is, in X pixels.
    X11PixelRect panelPixels = kPanelPixels;
    int belowPresses = 0;
    std::unique_ptr<GtkHUDSurface> surface;
    std::vector<HUDPoint> clicks;
    std::optional<HUDImage> picture;
    std::string pixelReport;
};

// The real scene of each mode at rest, as the controller leaves it.
HUDDisplayList restingScene(HUDMode mode, TextMeasure& measure) {
    HUDRestingOptions options;
    options.measure = &measure;
    if (mode.kind() == HUDMode::Kind::agentAnswer) {
        HUDAgentAnswerContent answer;
        answer.text = "Send the draft to Ayşe before noon?";
        answer.confirmationLabel = "This sends an email.";
        answer.showsConfirm = answer.showsCancel = true;
        options.answer = answer;
    }
    return sceneAt(restingHUDState(mode, options), MonotonicTime{});
}

struct ModeScene {
    const char* what;
    HUDDisplayList list;
};

// The modes a user sees, each at rest.
std::vector<ModeScene> modeScenes(TextMeasure& measure) {
    return {
        {"listening", restingScene(HUDMode::of(HUDMode::Kind::listening), measure)},
        {"an agent answer", restingScene(HUDMode::of(HUDMode::Kind::agentAnswer), measure)},
        {"the copy offer", restingScene(HUDMode::of(HUDMode::Kind::clipboard), measure)},
    };
}

TEST_F(GtkHUDSurfaceTest, ServerShowsEachModesPaintedPanelWithCornersOfTheWindowBelow) {
    PangoTextMeasure measure;
    auto cases = modeScenes(measure);
    cases.insert(cases.begin(), {"the test capsule", capsule(kPanelPixels.width, kPanelPixels.height)});
    for (const auto& [what, list] : cases) {
        SCOPED_TRACE(what);
        showStill(list);
        openWindowBelow();
        surface->orderFront();
        const auto opaque = std::ranges::count_if(painted().pixels, [](std::uint32_t p) { return p >> 24 == 0xff; });
        EXPECT_GT(opaque, painted().pixels.size() / 2) << "too few opaque pixels to compare";
        const int right = painted().width - 1;
        const int bottom = painted().height - 1;
        for (const auto& [cx, cy] : {std::pair{0, 0}, {right, 0}, {0, bottom}, {right, bottom}}) {
            EXPECT_EQ(painted().at(cx, cy) >> 24, 0u) << "the corner at " << cx << "," << cy << " should be clear";
        }
        EXPECT_TRUE(serverShows(withoutCompositor)) << pixelReport;
    }
}

// Without a compositor the panel's outline is its window's shape. Frames that
// only turn the ring keep it: reshaping the window at each turn exposed the
// window below, and woke its program, at every frame.
TEST_F(GtkHUDSurfaceTest, ATurningRingLeavesTheWindowBelowUnexposed) {
    PangoTextMeasure measure;
    const auto listening = restingScene(HUDMode::of(HUDMode::Kind::listening), measure);
    ASSERT_TRUE(std::ranges::any_of(listening.items, [](const auto& item) {
        const auto* ring = std::get_if<hud_scene::Ring>(&item);
        return ring && ring->opacity > 0;
    })) << "the listening capsule shows its ring";
    int pictures = 0;
    surface->setScene([&](MonotonicTime) {
        auto turned = listening;
        turned.animating = true;
        for (auto& item : turned.items) {
            if (auto* ring = std::get_if<hud_scene::Ring>(&item)) ring->rotation += 0.15 * pictures;
        }
        ++pictures;
        return turned;
    });
    const auto whole = CairoHUDPainter().paint(listening, 1);
    panelPixels = {kPanelPixels.x, kPanelPixels.y, whole.width, whole.height};
    surface->setPanelFrame(coordinates().toGlobal(panelPixels));
    openWindowBelow();
    surface->orderFront();
    ASSERT_TRUE(pumpUntil([&] { return viewable(surface->xWindow()) && pictures > 2; }));
    const auto exposuresBelow = [&] {
        XSync(x, False);
        int exposures = 0;
        while (XPending(x)) {
            XEvent event;
            XNextEvent(x, &event);
            if (event.type == Expose && event.xexpose.window == below) ++exposures;
        }
        return exposures;
    };
    exposuresBelow();  // the panel's own mapping and first shape
    const int turnedFrom = pictures;
    ASSERT_TRUE(pumpUntil([&] { return pictures >= turnedFrom + 12; }));
    EXPECT_EQ(exposuresBelow(), 0) << "over " << pictures - turnedFrom << " turns of the ring";
}

TEST_F(GtkHUDSurfaceTest, ACompositingManagerBlendsThePanelAtItsAlphaAndItsGoingCutsTheShapeAgain) {
    const Atom managerSelection = XInternAtom(x, ("_NET_WM_CM_S" + std::to_string(DefaultScreen(x))).c_str(), False);
    ASSERT_EQ(XGetSelectionOwner(x, managerSelection), None) << "the test desktop runs no compositing manager";
    openWindowBelow();
    surface->setPanelAlpha(0.5);
    surface->orderFront();
    EXPECT_TRUE(serverShows(withoutCompositor)) << "without a compositor, alpha 0.5 is opaque: " << pixelReport;

    auto spawned = PipedChild::spawn("xcompmgr", "xcompmgr",
                                     {.arguments = {},
                                      .input = PipedChild::Stream::discarded,
                                      .output = PipedChild::Stream::discarded,
                                      .errors = PipedChild::Stream::inherited});
    ASSERT_TRUE(spawned) << spawned.error().message;
    StoppedAtEnd manager{spawned->pid};
    ASSERT_TRUE(pumpUntil([&] { return XGetSelectionOwner(x, managerSelection) != None; }));
    EXPECT_TRUE(serverShows(blendedAt(0.5))) << "with a compositor: " << pixelReport;
    surface->setPanelAlpha(1);
    EXPECT_TRUE(serverShows(blendedAt(1))) << "with a compositor at alpha 1: " << pixelReport;
    surface->setPanelAlpha(0.25);
    EXPECT_TRUE(serverShows(blendedAt(0.25))) << "with a compositor at alpha 0.25: " << pixelReport;
    surface->setPanelAlpha(1);
    PangoTextMeasure measure;
    for (const auto& [what, list] : modeScenes(measure)) {
        SCOPED_TRACE(what);
        showStill(list);
        openWindowBelow();
        EXPECT_TRUE(serverShows(blendedAt(1))) << "with a compositor: " << pixelReport;
    }
    showStill(capsule(kPanelPixels.width, kPanelPixels.height));
    openWindowBelow();

    manager.stop();
    ASSERT_TRUE(pumpUntil([&] { return XGetSelectionOwner(x, managerSelection) == None; }));
    EXPECT_TRUE(serverShows(withoutCompositor)) << "after the compositor left: " << pixelReport;
}

TEST_F(GtkHUDSurfaceTest, PanelIsOverrideRedirectAndNeverTakesTheFocus) {
    constexpr const char* kTitle = "Typing here";
    GtkWidget* window = presentFocusedEntry(kTitle);
    ASSERT_NE(window, nullptr) << "the typing window never became active";
    GtkWidget* focusedWidget = gtk_window_get_focus(GTK_WINDOW(window));
    ASSERT_NE(focusedWidget, nullptr);
    const Window focus = focusWindow();
    const long active = activeWindow();

    // What a screen reader sees on the bus: the typing window active and
    // one focused node in it, the entry's text. Nothing of the panel's.
    OwnAccessibleTree tree{[](const std::function<bool()>& done, std::chrono::milliseconds patience) {
        return pumpUntil(done, patience);
    }};
    const auto focusedOnTheBus = [&](const OwnAccessibleTreeSnapshot& nodes) {
        return std::ranges::count_if(nodes, [](const auto& n) { return n.has(ATSPI_STATE_FOCUSED); }) == 1 &&
               std::ranges::any_of(nodes, [&](const auto& n) {
                   return n.has(ATSPI_STATE_FOCUSED) && (n.role == ATSPI_ROLE_TEXT || n.role == ATSPI_ROLE_ENTRY);
               });
    };
    const auto activeOnTheBus = [&](const OwnAccessibleTreeSnapshot& nodes) {
        return std::ranges::count_if(nodes, [](const auto& n) { return n.has(ATSPI_STATE_ACTIVE); }) == 1 &&
               std::ranges::any_of(nodes, [&](const auto& n) {
                   return n.role == ATSPI_ROLE_FRAME && n.name == kTitle && n.has(ATSPI_STATE_ACTIVE);
               });
    };
    // The toolkit joins the bus a moment after its window shows.
    const auto before = tree.waitFor([&](const auto& nodes) { return focusedOnTheBus(nodes); });
    ASSERT_TRUE(before) << "the entry never showed focused on the accessibility bus";
    EXPECT_TRUE(activeOnTheBus(*before));
    const auto focusedPath =
        std::ranges::find_if(*before, [](const auto& n) { return n.has(ATSPI_STATE_FOCUSED); })->path;

    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(x, surface->xWindow(), &attributes));
    EXPECT_TRUE(attributes.override_redirect);

    const auto unchanged = [&](const char* after) {
        EXPECT_EQ(focusWindow(), focus) << after;
        EXPECT_EQ(activeWindow(), active) << after;
        EXPECT_TRUE(gtk_window_is_active(GTK_WINDOW(window))) << after;
        EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(window)), focusedWidget) << after;
        // States are read from the widgets at each call: the first snapshot
        // is the state of now.
        const auto nodes = tree.waitFor([](const auto& read) { return !read.empty(); });
        ASSERT_TRUE(nodes) << after << ": the tree could not be read";
        EXPECT_TRUE(focusedOnTheBus(*nodes)) << after;
        EXPECT_TRUE(activeOnTheBus(*nodes)) << after;
        EXPECT_TRUE(std::ranges::any_of(
            *nodes, [&](const auto& n) { return n.path == focusedPath && n.has(ATSPI_STATE_FOCUSED); }))
            << after << ": the entry lost the focus on the bus";
    };
    surface->orderFront();
    ASSERT_TRUE(pumpUntil([&] { return viewable(surface->xWindow()) && surface->framesDrawn() > 0; }));
    unchanged("show");
    pressAt(kPanelPixels.x + 30, kPanelPixels.y + 20);
    ASSERT_TRUE(pumpUntil([&] { return !clicks.empty(); }));
    EXPECT_EQ(clicks.front(), (HUDPoint{30, kPanelPixels.height - 20}));
    unchanged("a click on the panel");
    bool animated = false;
    surface->animatePanel({.frame = coordinates().toGlobal(X11PixelRect{400, 300, 260, 80}),
                           .alpha = 0.4,
                           .duration = std::chrono::milliseconds(300),
                           .curve = HUDTimingCurve::easeInEaseOut()},
                          [&] { animated = true; });
    ASSERT_TRUE(pumpUntil([&] { return animated; }));
    unchanged("an animation of frame and alpha");
    surface->orderOut();
    ASSERT_TRUE(pumpUntil([&] { return !viewable(surface->xWindow()); }));
    unchanged("hide");
    surface->orderFront();
    ASSERT_TRUE(pumpUntil([&] { return viewable(surface->xWindow()); }));
    unchanged("showing again");
    gtk_window_destroy(GTK_WINDOW(window));
}

TEST_F(GtkHUDSurfaceTest, PressesReachTheWindowBelowOnlyThroughAClickThroughPanel) {
    openWindowBelow();
    surface->orderFront();
    ASSERT_TRUE(pumpUntil([&] { return viewable(surface->xWindow()) && surface->framesDrawn() > 0; }));

    surface->setClickThrough(true);
    ASSERT_TRUE(pumpUntil([&] { return inputRectangles() == 0; }));
    pressAt(kPanelPixels.x + 100, kPanelPixels.y + 30);
    ASSERT_TRUE(pumpUntil([&] { return pressesBelow() == 1; })) << "the window below got no press";
    EXPECT_TRUE(clicks.empty());

    surface->setClickThrough(false);
    ASSERT_TRUE(pumpUntil([&] { return inputRectangles() > 0; }));
    pressAt(kPanelPixels.x + 100, kPanelPixels.y + 30);
    ASSERT_TRUE(pumpUntil([&] { return clicks.size() == 1; })) << "the panel got no press";
    EXPECT_EQ(pressesBelow(), 1);
}

TEST_F(GtkHUDSurfaceTest, FrameAnimationEndsAtItsTargetAndEachCompletionRunsOnce) {
    surface->orderFront();
    int firstDone = 0;
    int secondDone = 0;
    const X11PixelRect target{300, 400, 120, 40};
    surface->animatePanel({.frame = coordinates().toGlobal(X11PixelRect{500, 500, 100, 30}),
                           .alpha = {},
                           .duration = std::chrono::milliseconds(400),
                           .curve = HUDTimingCurve::linear()},
                          [&] { ++firstDone; });
    surface->animatePanel({.frame = coordinates().toGlobal(target),
                           .alpha = {},
                           .duration = std::chrono::milliseconds(200),
                           .curve = HUDTimingCurve::linear()},
                          [&] { ++secondDone; });
    ASSERT_TRUE(pumpUntil([&] { return firstDone == 1 && secondDone == 1; }));
    EXPECT_EQ(surface->panelFrame(), coordinates().toGlobal(target));
    ASSERT_TRUE(pumpUntil([&] {
        XWindowAttributes attributes{};
        Window child = 0;
        int rootX = 0;
        int rootY = 0;
        XGetWindowAttributes(x, surface->xWindow(), &attributes);
        XTranslateCoordinates(x, surface->xWindow(), DefaultRootWindow(x), 0, 0, &rootX, &rootY, &child);
        return X11PixelRect{rootX, rootY, attributes.width, attributes.height} == target;
    }));
    EXPECT_EQ(firstDone, 1);
    EXPECT_EQ(secondDone, 1);
}

// Shown as the controller shows it (faded in from nothing while it rises),
// the panel is mapped with its first picture in the loop's next turn, at the
// animation's start values, without a compositor too, where the old surface
// waited for the next frame's tick.
TEST_F(GtkHUDSurfaceTest, APanelComingIntoViewIsMappedWithItsPictureInTheLoopsNextTurn) {
    const auto list = capsule(kPanelPixels.width, kPanelPixels.height);
    const X11PixelRect start{kPanelPixels.x, kPanelPixels.y + 40, kPanelPixels.width, kPanelPixels.height};
    openWindowBelow();
    surface->setScene([list](MonotonicTime) { return HUDDisplayList(list); });
    surface->setPanelAlpha(0);
    surface->setPanelFrame(coordinates().toGlobal(start));
    surface->orderFront();
    surface->setNeedsDisplay();
    // So slow that however late the first picture comes, it is at the start.
    surface->animatePanel({.frame = coordinates().toGlobal(kPanelPixels),
                           .alpha = 1.0,
                           .duration = std::chrono::minutes(10),
                           .curve = HUDTimingCurve::easeOut()},
                          nullptr);
    EXPECT_EQ(surface->framesDrawn(), 0) << "nothing is drawn inside the caller's turn";

    // Turns that do not wait, while anything is ready: a busy machine may
    // have other sources ready first, but a picture left for the next frame
    // tick is not ready yet.
    while (surface->framesDrawn() == 0 && g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(surface->framesDrawn(), 1);
    // The server may read the panel's requests after this connection's; the
    // loop stays still meanwhile, so nothing else is drawn.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!viewable(surface->xWindow()) && std::chrono::steady_clock::now() < deadline) {
    }
    ASSERT_TRUE(viewable(surface->xWindow()));
    EXPECT_EQ(windowPixels(surface->xWindow()), start);
    XImage* image = XGetImage(x, DefaultRootWindow(x), start.x + start.width / 2, start.y + start.height / 2, 1, 1,
                              AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(XGetPixel(image, 0, 0) & 0xffffff, kCapsuleColour) << "mapped with its picture";
    XDestroyImage(image);
}

TEST_F(GtkHUDSurfaceTest, AStillSceneIsDrawnOnlyWhenAskedAndAnAnimatingOneEveryFrame) {
    int pictures = 0;
    bool animating = false;
    surface->setScene([&](MonotonicTime) {
        ++pictures;
        auto list = capsule(kPanelPixels.width, kPanelPixels.height);
        list.animating = animating;
        return list;
    });
    surface->orderFront();
    ASSERT_TRUE(pumpUntil([&] { return viewable(surface->xWindow()) && pictures > 0; }));
    // Long enough for several frames, were any scheduled.
    const auto picturesWhileTheLoopRuns = [&] {
        const int before = pictures;
        bool passed = false;
        Timer window = loop.after(std::chrono::milliseconds(250), [&] { passed = true; });
        pumpUntil([&] { return passed; });
        return pictures - before;
    };
    EXPECT_EQ(picturesWhileTheLoopRuns(), 0) << "an idle shown panel draws nothing";

    const int beforeRequest = pictures;
    surface->setNeedsDisplay();
    ASSERT_TRUE(pumpUntil([&] { return pictures > beforeRequest; }));
    EXPECT_EQ(picturesWhileTheLoopRuns(), 0);
    EXPECT_EQ(pictures, beforeRequest + 1) << "one request, one picture";

    animating = true;
    const int beforeAnimating = pictures;
    surface->setNeedsDisplay();
    // Frame after frame with no request in between, however slow the machine.
    EXPECT_TRUE(pumpUntil([&] { return pictures >= beforeAnimating + 5; }))
        << "an animating scene is drawn every frame";
    animating = false;
    ASSERT_TRUE(pumpUntil([&] { return picturesWhileTheLoopRuns() <= 1; }));
    EXPECT_EQ(picturesWhileTheLoopRuns(), 0) << "a still picture ends the ticking";
}

TEST_F(GtkHUDSurfaceTest, FollowsTheSettingsDaemonWhileShownWithThePanelsOwnAppearanceFirst) {
    TemporaryDirectory folder;
    const auto config = folder.path() / "xsettingsd.conf";
    const auto publish = [&](const char* theme, bool animations) {
        std::ofstream(config, std::ios::trunc)
            << "Net/ThemeName \"" << theme << "\"\nGtk/EnableAnimations " << (animations ? 1 : 0) << "\n";
    };
    publish("Adwaita", true);
    auto spawned = PipedChild::spawn("xsettingsd", "xsettingsd",
                                     {.arguments = {"-c", config.string()},
                                      .input = PipedChild::Stream::discarded,
                                      .output = PipedChild::Stream::discarded,
                                      .errors = PipedChild::Stream::discarded});
    ASSERT_TRUE(spawned) << spawned.error().message;
    StoppedAtEnd daemon{spawned->pid};
    GtkSettings* settings = gtk_settings_get_default();
    ASSERT_TRUE(pumpUntil([&] { return settingName(settings) == "Adwaita"; })) << "the daemon's settings never came";
    surface->orderFront();
    ASSERT_TRUE(pumpUntil([&] { return viewable(surface->xWindow()); }));
    EXPECT_EQ(surface->displayOptions(), HUDDisplayOptions{});
    EXPECT_FALSE(surface->isEffectiveAppearanceDark());
    int optionNotices = 0;
    int appearanceNotices = 0;
    const auto options = surface->observeDisplayOptions([&] { ++optionNotices; });
    const auto appearance = surface->observeEffectiveAppearance([&] { ++appearanceNotices; });

    const auto republish = [&](const char* theme, bool animations) {
        publish(theme, animations);
        ::kill(daemon.pid, SIGHUP);
    };
    republish("HighContrast", false);
    ASSERT_TRUE(pumpUntil([&] { return surface->displayOptions().reduceMotion && optionNotices > 0; }));
    ASSERT_TRUE(pumpUntil([&] { return surface->displayOptions().increaseContrast; }));
    EXPECT_FALSE(surface->displayOptions().reduceTransparency) << "no desktop setting says it";
    EXPECT_EQ(appearanceNotices, 0);

    republish("Adwaita-dark", true);
    ASSERT_TRUE(pumpUntil([&] { return appearanceNotices == 1; }));
    EXPECT_TRUE(surface->isEffectiveAppearanceDark());
    ASSERT_TRUE(pumpUntil([&] { return surface->displayOptions() == HUDDisplayOptions{}; }));

    surface->setPanelAppearance(HUDPanelAppearance::light);
    EXPECT_FALSE(surface->isEffectiveAppearanceDark()) << "the panel's own appearance comes before the theme's";
    EXPECT_EQ(appearanceNotices, 2);
    republish("Adwaita", true);
    ASSERT_TRUE(pumpUntil([&] { return settingName(settings) == "Adwaita"; }));
    EXPECT_EQ(appearanceNotices, 2) << "a theme change under a forced appearance changes nothing shown";
    surface->setPanelAppearance(HUDPanelAppearance::dark);
    EXPECT_TRUE(surface->isEffectiveAppearanceDark());
}

TEST_F(GtkHUDSurfaceTest, TheCopyOffersButtonClickedOnScreenPutsTheWordsOnTheClipboard) {
    const std::string words = "Grüße — the words that could not be pasted";
    auto opened = X11ClipboardPasteboard::open();
    ASSERT_TRUE(opened) << opened.error().message;
    std::unique_ptr<X11ClipboardPasteboard> pasteboard = std::move(*opened);
    auto pointer = XServerPointer::open();
    ASSERT_TRUE(pointer) << pointer.error().message;
    PangoTextMeasure measure;
    auto hud =
        HUDController::create(loop, *surface, measure, *pasteboard, [] { return std::vector<std::string>{"en"}; });
    int copied = 0;
    hud->showClipboard(words, HUDClipboardFailure::paste, HUDSeconds(std::numeric_limits<double>::infinity()),
                       [&] { ++copied; });

    // Settled: the panel has risen and faded in, its content no longer moves
    // (the ring may turn), and the window is where the panel's frame says.
    const auto& button = hud->state().content.copyButton;
    const auto settled = [&] {
        const auto now = loop.clock().now();
        return viewable(surface->xWindow()) && surface->panelAlpha() == 1 && !button.hidden &&
               !hud->state().panel.isAnimating(now) && !hud->state().contentGroup.isAnimating(now) &&
               windowPixels(surface->xWindow()) == coordinates().toPixels(surface->panelFrame());
    };
    ASSERT_TRUE(pumpUntil(settled)) << "the offer never came to rest: window "
                                    << describe(windowPixels(surface->xWindow())) << " for a frame at "
                                    << describe(coordinates().toPixels(surface->panelFrame()));
    const auto panel = coordinates().toPixels(surface->panelFrame());
    const int scale = coordinates().scale();
    const int rootX = panel.x + static_cast<int>(std::lround((button.frame.x + button.frame.width / 2) * scale));
    const int rootY =
        panel.y + panel.height - static_cast<int>(std::lround((button.frame.y + button.frame.height / 2) * scale));
    XWarpPointer(x, None, DefaultRootWindow(x), 0, 0, 0, 0, rootX, rootY);
    XSync(x, False);
    (*pointer)->click(1);
    ASSERT_TRUE(pumpUntil([&] { return copied == 1; })) << "the click did not reach the Copy button";

    // Read back as another client of the server, as the next application would.
    auto reader = X11ClipboardPasteboard::open();
    ASSERT_TRUE(reader) << reader.error().message;
    std::optional<PasteboardBytes> text;
    const bool served = pumpUntil([&] {
        const auto items = (*reader)->items();
        if (!items || items->empty()) return false;
        text = (*reader)->data(items->front(), kPasteboardPlainTextType);
        return text.has_value();
    });
    ASSERT_TRUE(served) << "nothing on the clipboard";
    EXPECT_EQ(*text, pasteboardBytes(words));
    hud->shutdown();
}

// A long answer in the real panel: the wheel moves it three lines a notch,
// as the server shows it, and stops at its last line.
TEST_F(GtkHUDSurfaceTest, ThreeWheelNotchesMoveTheAnswerNineLinesAndItStopsAtItsLastLine) {
    auto pasteboard = X11ClipboardPasteboard::open();
    ASSERT_TRUE(pasteboard) << pasteboard.error().message;
    PangoTextMeasure measure;
    auto hud =
        HUDController::create(loop, *surface, measure, **pasteboard, [] { return std::vector<std::string>{"en"}; });
    std::string answer;
    for (int i = 1; i <= 40; ++i) answer += "Sentence " + std::to_string(i) + " of a long answer. ";
    const auto shown = loop.clock().now();
    hud->showAgentAnswer(
        answer, "", "Confirm", "Cancel", [] {}, [] {});
    ASSERT_TRUE(settles(*hud)) << "the answer never came to rest";
    // The answer's arrival completes a moment after it shows and scrolls it
    // to its top then: on a busy machine that can come after the panel is
    // at rest, so the wheel waits until its timer has run.
    ASSERT_TRUE(pumpUntil([&] { return loop.clock().now() >= shown + std::chrono::seconds(1); }));
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
    const auto view = hud->state().content.agentAnswerScroll.frame;
    const double line = measure.lineHeight(13, TextWeight::regular);
    const double last = hud->state().content.agentAnswerTextFrame.height - view.height;
    ASSERT_GT(last, 12 * line);
    ASSERT_TRUE(serverShowsAnswer(hud->sceneAt(loop.clock().now()), view)) << pixelReport;
    const auto top = CairoHUDPainter().paint(hud->sceneAt(loop.clock().now()), 1);

    const auto [rootX, rootY] = rootPixel({view.x + view.width / 2, view.y + view.height / 2});
    XWarpPointer(x, None, DefaultRootWindow(x), 0, 0, 0, 0, rootX, rootY);
    wheelDown(3);
    ASSERT_TRUE(pumpUntil([&] { return std::abs(hud->state().answerScrollOffset - 9 * line) < 1e-6; }))
        << "scrolled to " << hud->state().answerScrollOffset << " for 9 lines of " << line;
    const auto nineLinesDown = hud->sceneAt(loop.clock().now());
    EXPECT_NE(CairoHUDPainter().paint(nineLinesDown, 1).pixels, top.pixels);
    EXPECT_TRUE(serverShowsAnswer(nineLinesDown, view)) << "nine lines down: " << pixelReport;

    wheelDown(static_cast<int>(std::ceil(last / (3 * line))) + 5);
    ASSERT_TRUE(pumpUntil([&] { return hud->state().answerScrollOffset == last; }))
        << "stopped at " << hud->state().answerScrollOffset << " short of " << last;
    EXPECT_TRUE(serverShowsAnswer(hud->sceneAt(loop.clock().now()), view)) << "at the last line: " << pixelReport;
    hud->shutdown();
}

// A drag over the answer in the real panel selects its text, which another
// client of the server reads as the primary selection; the window the user
// types in keeps the focus.
TEST_F(GtkHUDSurfaceTest, ADragOverTheAnswerOffersItsTextAsPrimaryAndTheEntryKeepsTheFocus) {
    GtkWidget* window = presentFocusedEntry("");
    ASSERT_NE(window, nullptr) << "the typing window never became active";
    GtkWidget* focusedWidget = gtk_window_get_focus(GTK_WINDOW(window));
    ASSERT_NE(focusedWidget, nullptr);
    const Window focus = focusWindow();

    auto pasteboard = X11ClipboardPasteboard::open();
    ASSERT_TRUE(pasteboard) << pasteboard.error().message;
    PangoTextMeasure measure;
    auto hud =
        HUDController::create(loop, *surface, measure, **pasteboard, [] { return std::vector<std::string>{"en"}; });
    const std::string answer = "Meet Ayşe at the café at noon, then call the office.";
    hud->showAgentAnswer(
        answer, "", "Confirm", "Cancel", [] {}, [] {});
    ASSERT_TRUE(settles(*hud)) << "the answer never came to rest";
    const auto& content = hud->state().content;
    const auto view = content.agentAnswerScroll.frame;
    // The boxes of the word's first and last letters, where the painter draws them.
    const auto letter = [&](std::size_t offset) {
        const auto boxes =
            measure.rangeBoxes(answer, 13, TextWeight::regular, content.agentAnswerTextFrame.width, offset, offset + 1);
        return boxes.empty() ? TextBox{} : boxes.front();
    };
    const auto first = letter(answer.find("Ayşe"));
    const auto lastLetter = letter(answer.find("Ayşe") + std::string("Ayş").size());
    const auto onText = [&](double textX, double textY) {
        return rootPixel({view.x + textX, view.y + view.height - textY});
    };
    const auto [fromX, fromY] = onText(first.x + first.width / 4, first.y + first.height / 2);
    const auto [toX, toY] = onText(lastLetter.x + 3 * lastLetter.width / 4, lastLetter.y + lastLetter.height / 2);
    XTestFakeMotionEvent(x, -1, fromX, fromY, CurrentTime);
    XTestFakeButtonEvent(x, 1, True, CurrentTime);
    XTestFakeMotionEvent(x, -1, (fromX + toX) / 2, fromY, CurrentTime);
    XTestFakeMotionEvent(x, -1, toX, toY, CurrentTime);
    XTestFakeButtonEvent(x, 1, False, CurrentTime);
    XSync(x, False);
    ASSERT_TRUE(pumpUntil([&] { return hud->answerSelection().text == "Ayşe"; }))
        << "selected: " << hud->answerSelection().text;
    EXPECT_TRUE(serverShowsAnswer(hud->sceneAt(loop.clock().now()), view)) << "the highlight: " << pixelReport;

    // Read as another client: ask for UTF8_STRING, wait for the answer.
    const Window requestor = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1, 1, 0, 0, 0);
    const Atom utf8 = XInternAtom(x, "UTF8_STRING", False);
    const Atom property = XInternAtom(x, "MURMO_TEST_PRIMARY", False);
    XConvertSelection(x, XA_PRIMARY, utf8, property, requestor, CurrentTime);
    XFlush(x);
    XEvent notify{};
    ASSERT_TRUE(pumpUntil([&] { return XCheckTypedWindowEvent(x, requestor, SelectionNotify, &notify); }))
        << "no answer for PRIMARY";
    ASSERT_EQ(notify.xselection.property, property) << "refused";
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(x, requestor, property, 0, 1024, True, AnyPropertyType, &type, &format, &items, &after, &data);
    const std::string read = data ? std::string(reinterpret_cast<const char*>(data), items) : std::string();
    if (data) XFree(data);
    XDestroyWindow(x, requestor);
    EXPECT_EQ(type, utf8);
    EXPECT_EQ(read, "Ayşe");

    EXPECT_EQ(focusWindow(), focus);
    EXPECT_TRUE(gtk_window_is_active(GTK_WINDOW(window)));
    EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(window)), focusedWidget);
    hud->shutdown();
    gtk_window_destroy(GTK_WINDOW(window));
}

TEST_F(GtkHUDSurfaceTest, TwoRandRMonitorsGiveTwoScreens) {
    const int width = DisplayWidth(x, DefaultScreen(x));
    const int height = DisplayHeight(x, DefaultScreen(x));
    int changes = 0;
    const auto watch = surface->observeScreenChanges([&] { ++changes; });
    splitIntoTwoMonitors();
    const auto screens = surface->screens();
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[0].frame, (HUDRect{0, 0, width / 2.0, static_cast<double>(height)}));
    EXPECT_EQ(screens[1].frame, (HUDRect{width / 2.0, 0, width / 2.0, static_cast<double>(height)}));
    removeMonitors();
    EXPECT_TRUE(pumpUntil([&] { return surface->screens().size() == 1; }));
    RecordProperty("screenChangeNotices", changes);
}

TEST_F(GtkHUDSurfaceTest, TheVisibleFrameFollowsTheWorkAreaOfTheCurrentDesktop) {
    const int width = DisplayWidth(x, DefaultScreen(x));
    const int height = DisplayHeight(x, DefaultScreen(x));
    const Window root = DefaultRootWindow(x);
    const Atom workArea = XInternAtom(x, "_NET_WORKAREA", False);
    const Atom currentDesktop = XInternAtom(x, "_NET_CURRENT_DESKTOP", False);
    // The window manager's own values, if any, come back at the end.
    const auto saved = [&](Atom property) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        std::vector<long> values;
        if (XGetWindowProperty(x, root, property, 0, 64, False, XA_CARDINAL, &type, &format, &items, &after, &data) ==
                Success &&
            data && format == 32) {
            values.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + items);
        }
        if (data) XFree(data);
        return values;
    };
    const auto set = [&](Atom property, const std::vector<long>& values) {
        if (values.empty()) {
            XDeleteProperty(x, root, property);
        } else {
            XChangeProperty(x, root, property, XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(values.data()), static_cast<int>(values.size()));
        }
        XSync(x, False);
    };
    const auto savedWorkArea = saved(workArea);
    const auto savedDesktop = saved(currentDesktop);
    // Desktop 0 leaves a 40-pixel panel at the top, desktop 1 one at the bottom.
    set(workArea, {0, 40, width, height - 40, 0, 0, width, height - 40});
    const auto visibleFrame = [&] {
        const auto screens = surface->screens();
        return screens.empty() ? HUDRect{} : screens.front().visibleFrame;
    };
    const HUDRect belowTheTopPanel{0, 0, double(width), double(height - 40)};
    const HUDRect aboveTheBottomPanel{0, 40, double(width), double(height - 40)};
    set(currentDesktop, {0});
    EXPECT_TRUE(pumpUntil([&] { return visibleFrame() == belowTheTopPanel; })) << "desktop 0";
    set(currentDesktop, {1});
    EXPECT_TRUE(pumpUntil([&] { return visibleFrame() == aboveTheBottomPanel; })) << "desktop 1";
    set(workArea, savedWorkArea);
    set(currentDesktop, savedDesktop);
}

TEST_F(GtkHUDSurfaceTest, TheMainScreenHoldsTheActiveWindowElseThePointer) {
    splitIntoTwoMonitors();
    const auto screens = surface->screens();
    ASSERT_EQ(screens.size(), 2u);
    const int width = DisplayWidth(x, DefaultScreen(x));
    const int height = DisplayHeight(x, DefaultScreen(x));
    const auto movePointer = [&](int rootX, int rootY) {
        XTestFakeMotionEvent(x, -1, rootX, rootY, CurrentTime);
        XSync(x, False);
    };
    const auto mainIs = [&](std::size_t index, const char* when) {
        EXPECT_TRUE(pumpUntil([&] { return surface->mainScreen() == screens[index]; }))
            << when << ": not screen " << index;
    };
    ASSERT_EQ(activeWindow(), 0) << "the test desktop starts with no active window";
    movePointer(width * 3 / 4, height / 2);
    mainIs(1, "no active window, the pointer on the right");
    movePointer(width / 4, height / 2);
    mainIs(0, "no active window, the pointer on the left");

    const auto activate = [&](const X11PixelRect& pixels) {
        const Window window = openManagedWindow(pixels);
        ASSERT_TRUE(pumpUntil([&] { return activeWindow() == static_cast<long>(window); }));
        ASSERT_EQ(windowPixels(window), pixels) << "the window manager moved the window";
    };
    activate({width / 2 + 100, 100, 300, 200});
    mainIs(1, "the active window on the right, the pointer on the left");
    activate({100, 100, 300, 200});
    movePointer(width * 3 / 4, height / 2);
    mainIs(0, "the active window on the left, the pointer on the right");

    // The HUD itself follows the pointer, not the active window: its panel
    // lands inside the right monitor.
    auto pasteboard = X11ClipboardPasteboard::open();
    ASSERT_TRUE(pasteboard) << pasteboard.error().message;
    PangoTextMeasure measure;
    auto hud =
        HUDController::create(loop, *surface, measure, **pasteboard, [] { return std::vector<std::string>{"en"}; });
    hud->showListening(HUDOperationPurpose::dictation);
    const auto landed = [&] {
        const auto now = loop.clock().now();
        return viewable(surface->xWindow()) && !hud->state().panel.isAnimating(now) &&
               windowPixels(surface->xWindow()) == coordinates().toPixels(surface->panelFrame());
    };
    ASSERT_TRUE(pumpUntil(landed)) << "the panel never came to rest: the window at "
                                   << describe(windowPixels(surface->xWindow())) << ", the frame at "
                                   << describe(coordinates().toPixels(surface->panelFrame()));
    const X11PixelRect rightMonitor{width / 2, 0, width / 2, height};
    EXPECT_TRUE(rightMonitor.contains(windowPixels(surface->xWindow())))
        << describe(windowPixels(surface->xWindow())) << " is not inside " << describe(rightMonitor);
    EXPECT_EQ(surface->panelScreen(), screens[1]);
    hud->shutdown();
}

}  // namespace
}  // namespace murmo::testing
