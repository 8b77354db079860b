// The floor of showing a panel on a key press, for bench/ProgramPressToHudBench:
// one override-redirect window of a capsule's size on the 32-bit visual where
// the server has one (as the HUD's window), created up front and left
// unmapped. On every raw key press (XInput 2, from the root window, whichever
// window has the focus) it maps the window on top and puts one picture into
// it; on every raw key release it unmaps it. Plain Xlib, no toolkit: the
// least a program can do to show something on a press.
//
// It writes "ready <window id>" on its standard output once it listens; the
// end of its standard input, SIGTERM or SIGINT end it with status 0.

#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>

namespace {

constexpr int kWidth = 200;
constexpr int kHeight = 44;
constexpr std::uint32_t kCapsuleColour = 0xff1a1a1a;

volatile std::sig_atomic_t stopping = 0;

void stop(int) { stopping = 1; }

struct Panel {
    Display* display;
    Window window;
    GC gc;
    XImage* picture;
};

Panel createPanel(Display* display) {
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    Visual* visual = DefaultVisual(display, screen);
    int depth = DefaultDepth(display, screen);
    XSetWindowAttributes attributes{};
    unsigned long mask = CWOverrideRedirect | CWBackPixmap | CWBorderPixel;
    XVisualInfo argb{};
    if (XMatchVisualInfo(display, screen, 32, TrueColor, &argb)) {
        visual = argb.visual;
        depth = 32;
        attributes.colormap = XCreateColormap(display, root, visual, AllocNone);
        mask |= CWColormap;
    }
    attributes.override_redirect = True;
    attributes.background_pixmap = None;
    const Window window =
        XCreateWindow(display, root, 100, 100, kWidth, kHeight, 0, depth, InputOutput, visual, mask, &attributes);
    // The image owns this buffer (XDestroyImage frees it).
    auto* pixels = static_cast<std::uint32_t*>(std::malloc(sizeof(std::uint32_t) * kWidth * kHeight));
    for (int index = 0; index < kWidth * kHeight; ++index) pixels[index] = kCapsuleColour;
    XImage* picture = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0,
                                   reinterpret_cast<char*>(pixels), kWidth, kHeight, 32, 0);
    return {display, window, XCreateGC(display, window, 0, nullptr), picture};
}

void show(const Panel& panel) {
    XMapRaised(panel.display, panel.window);
    XPutImage(panel.display, panel.window, panel.gc, panel.picture, 0, 0, 0, 0, kWidth, kHeight);
    XFlush(panel.display);
}

void hide(const Panel& panel) {
    XUnmapWindow(panel.display, panel.window);
    XFlush(panel.display);
}

bool listenToRawKeys(Display* display, int& opcode) {
    int event = 0;
    int error = 0;
    int major = 2;
    int minor = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error)) return false;
    if (XIQueryVersion(display, &major, &minor) != Success) return false;
    std::vector<unsigned char> bits(XIMaskLen(XI_LASTEVENT), 0);
    XISetMask(bits.data(), XI_RawKeyPress);
    XISetMask(bits.data(), XI_RawKeyRelease);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(bits.size()), bits.data()};
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    XSync(display, False);
    return true;
}

// Shows the panel on a key press and hides it on a release.
void handleEvents(const Panel& panel, int opcode) {
    while (XPending(panel.display)) {
        XEvent event;
        XNextEvent(panel.display, &event);
        if (event.type != GenericEvent || event.xcookie.extension != opcode) continue;
        if (event.xcookie.evtype == XI_RawKeyPress) show(panel);
        if (event.xcookie.evtype == XI_RawKeyRelease) hide(panel);
    }
}

}  // namespace

int main() {
    std::signal(SIGTERM, stop);
    std::signal(SIGINT, stop);
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 1;
    const Panel panel = createPanel(display);
    int opcode = 0;
    if (!listenToRawKeys(display, opcode)) return 1;
    std::printf("ready %lu\n", panel.window);
    std::fflush(stdout);
    pollfd watched[2] = {{ConnectionNumber(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    while (!stopping) {
        handleEvents(panel, opcode);
        if (::poll(watched, 2, -1) < 0) continue;
        if (watched[1].revents) {
            char byte;
            if (::read(STDIN_FILENO, &byte, 1) <= 0) break;
        }
    }
    XDestroyImage(panel.picture);
    XFreeGC(display, panel.gc);
    XDestroyWindow(display, panel.window);
    XCloseDisplay(display);
    return 0;
}
