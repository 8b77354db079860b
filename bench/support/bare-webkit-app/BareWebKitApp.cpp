// The floor of showing a page in WebKitGTK, for bench/DashboardPageBench: one
// GtkWindow holding one WebKitWebView (hardware acceleration off, as the
// program's view has it under GSK_RENDERER=cairo) that loads the address
// given as its first argument, with the header "Name: value" given as its
// second on the main document's request, and writes "finished" on its standard output when
// the load has finished. It does nothing else; SIGTERM and SIGINT end it with
// status 0.
//
// Usage: murmo-bare-webkit-app URL "Name: value"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <csignal>
#include <cstdio>
#include <string>

namespace {

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    std::puts("finished");
    std::fflush(stdout);
}

gboolean quit(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string header = argc == 3 ? argv[2] : "";
    const auto colon = header.find(": ");
    if (colon == std::string::npos) {
        std::fputs("Usage: murmo-bare-webkit-app URL \"Name: value\"\n", stderr);
        return 2;
    }
    gtk_init();
    GtkWidget* window = gtk_window_new();
    gtk_window_set_title(GTK_WINDOW(window), "Bare WebKit view");
    GtkWidget* view = webkit_web_view_new();
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), nullptr);
    gtk_window_set_child(GTK_WINDOW(window), view);
    gtk_window_present(GTK_WINDOW(window));
    WebKitURIRequest* request = webkit_uri_request_new(argv[1]);
    soup_message_headers_append(webkit_uri_request_get_http_headers(request), header.substr(0, colon).c_str(),
                                header.substr(colon + 2).c_str());
    webkit_web_view_load_request(WEBKIT_WEB_VIEW(view), request);
    g_object_unref(request);

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_unix_signal_add(SIGTERM, quit, loop);
    g_unix_signal_add(SIGINT, quit, loop);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    gtk_window_destroy(GTK_WINDOW(window));
    return 0;
}
