// The HUD's panel in the test desktop at the toolkit's window scale and text
// resolution (GDK_SCALE and the Xft.dpi resource as a new process sees them,
// the settings daemon's values followed live): the window's size, the
// server's pixels against the painter's and the points a click lands on. And
// its place in the stacking order: above a managed window raised over it
// (two panels included), not above a popup over every such window.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <signal.h>
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/cairo/CairoHUDPainter.h"
#include "platform/linux/gtk/GtkHUDSurface.h"
#include "platform/linux/x11/X11HUDScreens.h"
#include "runtime/glib/GLibLoop.h"
#include "support/PipedChild.h"
#include "support/TemporaryDirectory.h"
#include "support/linux/MainContextPump.h"

// Last: Xlib's macros must not reach the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "XManagedPlacement.h"

namespace murmo::testing {
namespace {

constexpr unsigned long kBelowColour = 0x3366cc;
constexpr unsigned long kPopupColour = 0xcc3333;
constexpr std::uint32_t kCapsuleColour = 0x1a1a1a;
// Where the panel's top left lies, in X pixels.
constexpr int kPanelLeft = 200;
constexpr int kPanelTop = 150;

// A capsule with a line of text: its picture shows both the window scale and
// the text's.
HUDDisplayList labelledCapsule() {
    constexpr double width = 160;
    constexpr double height = 36;
    HUDDisplayList list{.width = width, .height = height, .alpha = 1, .cornerRadius = height / 2, .items = {}};
    list.items.push_back(hud_scene::RoundedRect{{0, 0, width, height}, height / 2, kCapsuleColour, 1});
    hud_scene::Text text;
    text.text = "Hello";
    text.rect = {20, 4, 120, 28};
    text.font = {12, TextWeight::semibold};
    text.rgb = 0xffffff;
    list.items.push_back(text);
    return list;
}

HUDImage paintedAt(const HUDDisplayList& list, int scale, double textScale) {
    CairoHUDPainter painter;
    painter.setTextScale(textScale);
    return painter.paint(list, scale);
}

std::string describe(const X11PixelRect& rect) {
    return std::to_string(rect.width) + "x" + std::to_string(rect.height) + "+" + std::to_string(rect.x) + "+" +
           std::to_string(rect.y);
}

// A helper program ended and reaped when the test is done with it.
struct StoppedAtEnd {
    explicit StoppedAtEnd(pid_t child) : pid(child) {}
    StoppedAtEnd(const StoppedAtEnd&) = delete;
    StoppedAtEnd& operator=(const StoppedAtEnd&) = delete;
    ~StoppedAtEnd() {
        ::kill(pid, SIGTERM);
        reapOrKill(pid, kDesktopPatience);
    }
    pid_t pid;
};

class HUDPanelDesktopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gdk_set_allowed_backends("x11");
        ASSERT_TRUE(gtk_init_check()) << "no X display";
    }

    void SetUp() override {
        x = XOpenDisplay(nullptr);
        ASSERT_NE(x, nullptr);
    }

    void TearDown() override {
        if (!x) return;
        clearDesktop();
        XCloseDisplay(x);
    }

    // Back to the desktop as the test found it: no panel, no window of its
    // own, the first toolkit display the default one, no resources set.
    void clearDesktop() {
        panels.clear();
        for (const Window window : windows) XDestroyWindow(x, window);
        windows.clear();
        if (toolkitDisplay) {
            gdk_display_manager_set_default_display(gdk_display_manager_get(), firstDisplay);
            gdk_display_close(toolkitDisplay);
            toolkitDisplay = nullptr;
        }
        if (setResources) XDeleteProperty(x, DefaultRootWindow(x), XA_RESOURCE_MANAGER);
        setResources = false;
        clicks.clear();
        XSync(x, False);
    }

    // Makes a second toolkit display the default one, opened as a new
    // process would open it: with GDK_SCALE and the Xft.dpi resource as given
    // (empty: unset).
    void openToolkitDisplay(const std::string& gdkScale, const std::string& xftDpi) {
        if (!xftDpi.empty()) {
            const std::string resources = "Xft.dpi:\t" + xftDpi + "\n";
            XChangeProperty(x, DefaultRootWindow(x), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(resources.data()),
                            static_cast<int>(resources.size()));
            setResources = true;
            XSync(x, False);
        }
        if (!gdkScale.empty()) ::setenv("GDK_SCALE", gdkScale.c_str(), 1);
        toolkitDisplay = gdk_display_open(nullptr);
        ::unsetenv("GDK_SCALE");
        ASSERT_NE(toolkitDisplay, nullptr);
        firstDisplay = gdk_display_get_default();
        gdk_display_manager_set_default_display(gdk_display_manager_get(), toolkitDisplay);
    }

    // A panel on the default toolkit display showing `list` still, its top
    // left at (kPanelLeft, kPanelTop) in pixels at `scale` pixels per point.
    GtkHUDSurface& showPanel(const HUDDisplayList& list, int scale) {
        auto created = GtkHUDSurface::create(loop, nullptr);
        EXPECT_TRUE(created) << created.error().message;
        panels.push_back(std::move(*created));
        auto& panel = *panels.back();
        panel.setScene([list](MonotonicTime) { return list; });
        panel.setPanelInput({.hoverChanged = {},
                             .clicked = [this](HUDPoint point) { clicks.push_back(point); },
                             .scrolled = {},
                             .dragged = {}});
        panel.setPanelFrame(pointsOf(pixelsFor(list, scale), scale));
        panel.orderFront();
        return panel;
    }

    static X11PixelRect pixelsFor(const HUDDisplayList& list, int scale) {
        return {kPanelLeft, kPanelTop, static_cast<int>(std::lround(list.width * scale)),
                static_cast<int>(std::lround(list.height * scale))};
    }

    HUDRect pointsOf(const X11PixelRect& pixels, int scale) const {
        return X11HUDScreens(x, scale).coordinates().toGlobal(pixels);
    }

    // A plain window at `pixels`: override-redirect (a popup) or managed.
    Window openWindow(const X11PixelRect& pixels, unsigned long colour, bool overrideRedirect) {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = overrideRedirect ? True : False;
        attributes.background_pixel = colour;
        const Window window =
            XCreateWindow(x, DefaultRootWindow(x), pixels.x, pixels.y, pixels.width, pixels.height, 0, CopyFromParent,
                          InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
        windows.push_back(window);
        if (!overrideRedirect) {
            askForDialogAt(x, window, pixels);
        }
        XMapRaised(x, window);
        XSync(x, False);
        EXPECT_TRUE(pumpUntil([&] { return viewable(window); }));
        return window;
    }

    // A solid window under where the panel will be, with a margin.
    void openWindowBelow(const X11PixelRect& panel) {
        openWindow({panel.x - 40, panel.y - 40, panel.width + 80, panel.height + 80}, kBelowColour, true);
    }

    bool viewable(Window window) {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(x, window, &attributes) && attributes.map_state == IsViewable;
    }

    X11PixelRect windowPixels(Window window) {
        XWindowAttributes attributes{};
        Window child = 0;
        int rootX = 0;
        int rootY = 0;
        XGetWindowAttributes(x, window, &attributes);
        XTranslateCoordinates(x, window, DefaultRootWindow(x), 0, 0, &rootX, &rootY, &child);
        return {rootX, rootY, attributes.width, attributes.height};
    }

    // Waits until the root shows `picture` at `at`: its opaque pixels as
    // painted (within a rounding step), its clear ones the window below.
    bool serverShows(const HUDImage& picture, const X11PixelRect& at) {
        constexpr int kTolerance = 3;
        return pumpUntil([&] {
            XImage* image =
                XGetImage(x, DefaultRootWindow(x), at.x, at.y, picture.width, picture.height, AllPlanes, ZPixmap);
            if (!image) return false;
            int mismatches = 0;
            for (int py = 0; py < picture.height; ++py) {
                for (int px = 0; px < picture.width; ++px) {
                    const auto painted = picture.at(px, py);
                    const auto alpha = painted >> 24;
                    if (alpha != 0 && alpha != 0xff) continue;
                    const auto want = alpha == 0 ? static_cast<std::uint32_t>(kBelowColour) : painted & 0xffffff;
                    const auto got = static_cast<std::uint32_t>(XGetPixel(image, px, py) & 0xffffff);
                    if (!channelsWithin(got, want, kTolerance) && mismatches++ == 0) {
                        pixelReport = "first at " + std::to_string(px) + "," + std::to_string(py);
                    }
                }
            }
            XDestroyImage(image);
            if (mismatches > 0) pixelReport = std::to_string(mismatches) + " pixels differ, " + pixelReport;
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

    void pressAt(int rootX, int rootY) {
        XWarpPointer(x, None, DefaultRootWindow(x), 0, 0, 0, 0, rootX, rootY);
        XTestFakeButtonEvent(x, 1, True, CurrentTime);
        XTestFakeButtonEvent(x, 1, False, CurrentTime);
        XSync(x, False);
    }

    // The child of the root holding `window` (a managed window's frame).
    Window topLevelOf(Window window) {
        for (;;) {
            Window root = 0;
            Window parent = 0;
            Window* children = nullptr;
            unsigned int count = 0;
            if (!XQueryTree(x, window, &root, &parent, &children, &count)) return 0;
            if (children) XFree(children);
            if (parent == root) return window;
            window = parent;
        }
    }

    // Whether the root's children hold `lower` below `upper`.
    bool stacksBelow(Window lower, Window upper) {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count);
        const std::vector<Window> order(children, children + count);
        if (children) XFree(children);
        const auto lowerAt = std::ranges::find(order, topLevelOf(lower));
        const auto upperAt = std::ranges::find(order, topLevelOf(upper));
        return lowerAt != order.end() && upperAt != order.end() && lowerAt < upperAt;
    }

    GLibLoop loop;
    Display* x = nullptr;
    GdkDisplay* firstDisplay = nullptr;
    GdkDisplay* toolkitDisplay = nullptr;
    bool setResources = false;
    std::vector<Window> windows;
    std::vector<std::unique_ptr<GtkHUDSurface>> panels;
    std::vector<HUDPoint> clicks;
    std::string pixelReport;
};

TEST_F(HUDPanelDesktopTest, FollowsTheWindowScaleAndTextResolutionANewToolkitProcessWouldUse) {
    struct Case {
        const char* gdkScale;
        const char* xftDpi;
        int windowScale;
        double textScale;
    };
    const std::vector<Case> cases{
        {"2", "", 2, 1},
        {"", "192", 1, 2},
        {"2", "192", 2, 2},
    };
    const auto list = labelledCapsule();
    ASSERT_NE(paintedAt(list, 1, 2).pixels, paintedAt(list, 1, 1).pixels) << "the text scale shows in no pixel";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("GDK_SCALE=") + c.gdkScale + " Xft.dpi=" + c.xftDpi);
        clearDesktop();
        openToolkitDisplay(c.gdkScale, c.xftDpi);
        const auto pixels = pixelsFor(list, c.windowScale);
        openWindowBelow(pixels);
        auto& panel = showPanel(list, c.windowScale);
        ASSERT_TRUE(pumpUntil([&] { return viewable(panel.xWindow()) && windowPixels(panel.xWindow()) == pixels; }))
            << "the window is " << describe(windowPixels(panel.xWindow())) << ", not " << describe(pixels);
        EXPECT_TRUE(serverShows(paintedAt(list, c.windowScale, c.textScale), pixels)) << pixelReport;
        const int width = DisplayWidth(x, DefaultScreen(x));
        ASSERT_FALSE(panel.screens().empty());
        EXPECT_EQ(panel.screens().front().frame.width, static_cast<double>(width) / c.windowScale);

        // Clicks land on content points, y up from the bottom left.
        panel.setClickThrough(false);
        pressAt(pixels.x + 40, pixels.y + 10);
        ASSERT_TRUE(pumpUntil([&] { return clicks.size() == 1; })) << "the panel got no press";
        EXPECT_EQ(clicks.front(), (HUDPoint{40.0 / c.windowScale, (pixels.height - 10.0) / c.windowScale}));
    }
}

TEST_F(HUDPanelDesktopTest, FollowsTheSettingsDaemonsWindowScaleAndTextResolutionWhileShown) {
    TemporaryDirectory folder;
    const auto config = folder.path() / "xsettingsd.conf";
    // Daemons that scale windows give the resolution of unscaled text
    // beside the scaled one; the toolkit takes the unscaled one then.
    const auto publish = [&](int scale, int dpi, std::optional<int> unscaledDpi) {
        std::ofstream out(config, std::ios::trunc);
        out << "Gdk/WindowScalingFactor " << scale << "\nXft/DPI " << dpi * 1024 << "\n";
        if (unscaledDpi) out << "Gdk/UnscaledDPI " << *unscaledDpi * 1024 << "\n";
    };
    publish(1, 96, std::nullopt);
    auto spawned = PipedChild::spawn("xsettingsd", "xsettingsd",
                                     {.arguments = {"-c", config.string()},
                                      .input = PipedChild::Stream::discarded,
                                      .output = PipedChild::Stream::discarded,
                                      .errors = PipedChild::Stream::discarded});
    ASSERT_TRUE(spawned) << spawned.error().message;
    StoppedAtEnd daemon{spawned->pid};
    GtkSettings* settings = gtk_settings_get_default();
    const auto toolkitDpi = [&] {
        int dpi = 0;
        g_object_get(settings, "gtk-xft-dpi", &dpi, nullptr);
        return dpi;
    };
    ASSERT_TRUE(pumpUntil([&] { return toolkitDpi() == 96 * 1024; })) << "the daemon's settings never came";

    const auto list = labelledCapsule();
    openWindowBelow(pixelsFor(list, 2));
    auto& panel = showPanel(list, 1);
    ASSERT_TRUE(serverShows(paintedAt(list, 1, 1), pixelsFor(list, 1))) << pixelReport;
    int screenNotices = 0;
    const auto watch = panel.observeScreenChanges([&] { ++screenNotices; });

    struct Step {
        const char* what;
        int scale;
        int dpi;
        std::optional<int> unscaledDpi;
        double textScale;
    };
    const std::vector<Step> steps{
        {"windows doubled, text at its unscaled resolution", 2, 192, 96, 1},
        {"windows single, text at 192 dpi", 1, 192, std::nullopt, 2},
        {"both back", 1, 96, std::nullopt, 1},
    };
    const double screenWidth = DisplayWidth(x, DefaultScreen(x));
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        const int noticesBefore = screenNotices;
        publish(step.scale, step.dpi, step.unscaledDpi);
        ::kill(daemon.pid, SIGHUP);
        const int wantedDpi = (step.unscaledDpi ? *step.unscaledDpi : step.dpi) * 1024;
        ASSERT_TRUE(pumpUntil([&] { return toolkitDpi() == wantedDpi; })) << "the toolkit never took it";
        // Told, the controller would lay the panel out anew in the new points.
        ASSERT_TRUE(pumpUntil([&] {
            return screenNotices > noticesBefore && panel.screens().front().frame.width == screenWidth / step.scale;
        }));
        panel.setPanelFrame(pointsOf(pixelsFor(list, step.scale), step.scale));
        const auto pixels = pixelsFor(list, step.scale);
        ASSERT_TRUE(pumpUntil([&] { return windowPixels(panel.xWindow()) == pixels; }))
            << "the window is " << describe(windowPixels(panel.xWindow())) << ", not " << describe(pixels);
        EXPECT_TRUE(serverShows(paintedAt(list, step.scale, step.textScale), pixels)) << pixelReport;
    }
}

TEST_F(HUDPanelDesktopTest, StaysAboveManagedWindowsRaisedOverItButNotAbovePopupsOverThem) {
    const auto list = labelledCapsule();
    const auto pixels = pixelsFor(list, 1);
    openWindowBelow(pixels);
    auto& panel = showPanel(list, 1);
    ASSERT_TRUE(serverShows(paintedAt(list, 1, 1), pixels)) << pixelReport;

    // A normal window raised over the capsule, through the window manager.
    const Window managed =
        openWindow({pixels.x - 20, pixels.y - 20, pixels.width + 40, pixels.height + 40}, kBelowColour, false);
    XRaiseWindow(x, managed);
    XSync(x, False);
    EXPECT_TRUE(pumpUntil([&] { return stacksBelow(managed, panel.xWindow()); })) << "the panel stayed covered";
    EXPECT_TRUE(serverShows(paintedAt(list, 1, 1), pixels)) << pixelReport;

    // A popup over the panel stays over it while managed windows elsewhere
    // come and go (unless the window manager lifts a managed window over
    // the popup: the panel then goes right above that window).
    const Window popup = openWindow({pixels.x + 10, pixels.y + 10, 30, 10}, kPopupColour, true);
    ASSERT_TRUE(stacksBelow(panel.xWindow(), popup));
    const int checksBefore = panel.stackingChecks();
    openWindow({pixels.x + pixels.width + 100, pixels.y, 50, 50}, kBelowColour, false);
    ASSERT_TRUE(pumpUntil([&] { return panel.stackingChecks() > checksBefore; }));
    ASSERT_TRUE(pumpUntil([&] { return stacksBelow(managed, panel.xWindow()); })) << "the panel stayed covered";
    EXPECT_TRUE(!stacksBelow(managed, popup) || stacksBelow(panel.xWindow(), popup))
        << "the panel climbed over a popup above every managed window";

    // Two panels over each other: a managed window rising over both leaves
    // both above it, and neither keeps climbing over the other.
    auto& second = showPanel(list, 1);
    ASSERT_TRUE(pumpUntil([&] { return viewable(second.xWindow()); }));
    XRaiseWindow(x, managed);
    XSync(x, False);
    ASSERT_TRUE(pumpUntil([&] {
        return stacksBelow(managed, panel.xWindow()) && stacksBelow(managed, second.xWindow());
    })) << "a panel stayed covered";
    // Each managed window mapped elsewhere makes both panels look again.
    for (int other = 0; other < 3; ++other) {
        SCOPED_TRACE("other window " + std::to_string(other));
        const int firstChecks = panel.stackingChecks();
        const int secondChecks = second.stackingChecks();
        openWindow({pixels.x + pixels.width + 100, pixels.y + 60 * (other + 1), 50, 50}, kBelowColour, false);
        ASSERT_TRUE(
            pumpUntil([&] { return panel.stackingChecks() > firstChecks && second.stackingChecks() > secondChecks; }));
        EXPECT_TRUE(pumpUntil([&] {
            return stacksBelow(managed, panel.xWindow()) && stacksBelow(managed, second.xWindow());
        })) << "a panel stayed covered";
    }
}

}  // namespace
}  // namespace murmo::testing
