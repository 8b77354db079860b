// The floor of a program idling with a bar on screen, for
// bench/ProgramIdleCpuBench: one undecorated GTK 4 window of the idle bar's
// size, made override-redirect before its first map (so no window manager
// handles it), mapped, and left alone. It writes "shown" on its standard
// output once the window is mapped, and does nothing else; SIGTERM and SIGINT
// end it with status 0.

#include <gdk/x11/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <memory>

#include <X11/Xlib.h>

namespace {

// The idle capsule's size in points.
constexpr int kWidth = 136;
constexpr int kHeight = 37;

void onMapped(GtkWidget*, gpointer) {
    std::puts("shown");
    std::fflush(stdout);
}

gboolean quit(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_CONTINUE;
}

// Override-redirect must be in place before the first map: the window
// manager only ever sees maps of managed windows.
void makeOverrideRedirect(GtkWidget* window) {
    gtk_widget_realize(window);
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    XChangeWindowAttributes(gdk_x11_display_get_xdisplay(gtk_widget_get_display(window)),
                            gdk_x11_surface_get_xid(surface), CWOverrideRedirect, &attributes);
}

}  // namespace

int main() {
    gtk_init();
    const std::unique_ptr<GMainLoop, decltype(&g_main_loop_unref)> loop(g_main_loop_new(nullptr, FALSE),
                                                                        g_main_loop_unref);
    GtkWidget* window = gtk_window_new();
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
    makeOverrideRedirect(window);
    g_signal_connect(window, "map", G_CALLBACK(onMapped), nullptr);
    gtk_window_present(GTK_WINDOW(window));
    g_unix_signal_add(SIGTERM, quit, loop.get());
    g_unix_signal_add(SIGINT, quit, loop.get());
    g_main_loop_run(loop.get());
    gtk_window_destroy(GTK_WINDOW(window));
    return 0;
}
