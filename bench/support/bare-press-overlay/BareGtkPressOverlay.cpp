// The toolkit's floor of showing a panel on a key press, for
// bench/ProgramPressToHudBench: the same as BarePressOverlay.cpp, but the
// window is a GTK 4 one (undecorated, made override-redirect before its first
// map, as bench/support/bare-overlay-app) and the raw key press reaches it
// through GDK's X event stream on the GLib main loop, as in any GTK program.
// On a press it shows the window (GTK maps it and draws its first frame); on
// a release it hides it.
//
// It writes "ready <window id>" on its standard output once it listens;
// SIGTERM, SIGINT or the end of its standard input end it with status 0.

#include <gdk/x11/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace {

constexpr int kWidth = 200;
constexpr int kHeight = 44;

struct Overlay {
    GtkWidget* window = nullptr;
    int inputOpcode = 0;
};

gboolean quit(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

gboolean inputEnded(gint, GIOCondition, gpointer loop) { return quit(loop); }

gboolean onXEvent(GdkX11Display*, XEvent* event, gpointer data) {
    const auto& overlay = *static_cast<Overlay*>(data);
    if (event->type != GenericEvent || event->xcookie.extension != overlay.inputOpcode) return FALSE;
    if (event->xcookie.evtype == XI_RawKeyPress) gtk_widget_set_visible(overlay.window, TRUE);
    if (event->xcookie.evtype == XI_RawKeyRelease) gtk_widget_set_visible(overlay.window, FALSE);
    return FALSE;
}

bool listenToRawKeys(Display* display, int& opcode) {
    int event = 0;
    int error = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error)) return false;
    std::vector<unsigned char> bits(XIMaskLen(XI_LASTEVENT), 0);
    XISetMask(bits.data(), XI_RawKeyPress);
    XISetMask(bits.data(), XI_RawKeyRelease);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(bits.size()), bits.data()};
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    XSync(display, False);
    return true;
}

// Override-redirect must be in place before the first map.
unsigned long makeOverrideRedirect(GtkWidget* window, Display* display) {
    gtk_widget_realize(window);
    const auto id = gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(window)));
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    XChangeWindowAttributes(display, id, CWOverrideRedirect, &attributes);
    return id;
}

}  // namespace

int main() {
    gdk_set_allowed_backends("x11");
    gtk_init();
    const std::unique_ptr<GMainLoop, decltype(&g_main_loop_unref)> loop(g_main_loop_new(nullptr, FALSE),
                                                                        g_main_loop_unref);
    GdkDisplay* display = gdk_display_get_default();
    Display* xdisplay = gdk_x11_display_get_xdisplay(display);
    Overlay overlay;
    overlay.window = gtk_window_new();
    gtk_window_set_decorated(GTK_WINDOW(overlay.window), FALSE);
    gtk_window_set_resizable(GTK_WINDOW(overlay.window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(overlay.window), kWidth, kHeight);
    const auto id = makeOverrideRedirect(overlay.window, xdisplay);
    if (!listenToRawKeys(xdisplay, overlay.inputOpcode)) return 1;
    g_signal_connect(display, "xevent", G_CALLBACK(onXEvent), &overlay);
    g_unix_signal_add(SIGTERM, quit, loop.get());
    g_unix_signal_add(SIGINT, quit, loop.get());
    g_unix_fd_add(0, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), inputEnded, loop.get());
    std::printf("ready %lu\n", id);
    std::fflush(stdout);
    g_main_loop_run(loop.get());
    gtk_window_destroy(GTK_WINDOW(overlay.window));
    return 0;
}
