// The floor of a GTK 4 program's start, for bench/ProgramStartBench: it
// registers a GtkApplication of its own on the session bus and maps one empty
// GtkApplicationWindow, and does nothing else. SIGTERM and SIGINT quit it
// with status 0, so its bus name is given up as a real program gives it up.

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>

#include "runtime/glib/GLibHandles.h"

namespace {

constexpr char kApplicationID[] = "local.murmo.bench.BareGtkApp";

void showWindow(GtkApplication* application, gpointer) {
    GtkWidget* window = gtk_application_window_new(application);
    gtk_window_set_title(GTK_WINDOW(window), "Bare GTK application");
    gtk_window_present(GTK_WINDOW(window));
}

gboolean quit(gpointer application) {
    g_application_quit(G_APPLICATION(application));
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
    const murmo::glib::Object<GtkApplication> application(
        gtk_application_new(kApplicationID, G_APPLICATION_DEFAULT_FLAGS));
    g_signal_connect(application.get(), "activate", G_CALLBACK(showWindow), nullptr);
    g_unix_signal_add(SIGTERM, quit, application.get());
    g_unix_signal_add(SIGINT, quit, application.get());
    return g_application_run(G_APPLICATION(application.get()), argc, argv);
}
