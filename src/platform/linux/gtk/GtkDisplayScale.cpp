#include "platform/linux/gtk/GtkDisplayScale.h"

#include <algorithm>
#include <utility>

namespace murmo {

namespace {

// gtk-xft-dpi counts 1/1024 dots per inch; -1 or 0 mean "the default".
constexpr double kXftDpiUnit = 1024;

}  // namespace

GtkDisplayScale::GtkDisplayScale(GdkDisplay* display, std::function<void()> changed)
    : display_(display), changed_(std::move(changed)) {
    signals_.connect(gdk_display_get_monitors(display_), "items-changed",
                     G_CALLBACK(+[](GListModel*, guint, guint, guint, gpointer data) {
                         auto* self = static_cast<GtkDisplayScale*>(data);
                         self->watchMonitors();
                         self->update();
                     }),
                     this);
    signals_.connect(
        gtk_settings_get_for_display(display_), "notify::gtk-xft-dpi",
        G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) { static_cast<GtkDisplayScale*>(data)->update(); }), this);
    watchMonitors();
    windowScale_ = readWindowScale();
    textDpi_ = readTextDpi(display_);
}

double GtkDisplayScale::currentTextScale(GdkDisplay* display) { return display ? readTextDpi(display) / kBaseDpi : 1; }

void GtkDisplayScale::watchMonitors() {
    monitorSignals_.disconnectAll();
    GListModel* monitors = gdk_display_get_monitors(display_);
    for (guint i = 0; i < g_list_model_get_n_items(monitors); ++i) {
        GdkMonitor* monitor = GDK_MONITOR(g_list_model_get_item(monitors, i));
        monitorSignals_.connect(monitor, "notify::scale-factor", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
                                    static_cast<GtkDisplayScale*>(data)->update();
                                }),
                                this);
        g_object_unref(monitor);
    }
}

// On X11 every monitor carries the screen's one window scale.
int GtkDisplayScale::readWindowScale() const {
    GListModel* monitors = gdk_display_get_monitors(display_);
    if (g_list_model_get_n_items(monitors) == 0) return windowScale_;
    GdkMonitor* monitor = GDK_MONITOR(g_list_model_get_item(monitors, 0));
    const int scale = gdk_monitor_get_scale_factor(monitor);
    g_object_unref(monitor);
    return std::max(scale, 1);
}

double GtkDisplayScale::readTextDpi(GdkDisplay* display) {
    int dpi = -1;
    g_object_get(gtk_settings_get_for_display(display), "gtk-xft-dpi", &dpi, nullptr);
    return dpi > 0 ? dpi / kXftDpiUnit : kBaseDpi;
}

void GtkDisplayScale::update() {
    const int scale = readWindowScale();
    const double dpi = readTextDpi(display_);
    if (scale == windowScale_ && dpi == textDpi_) return;
    windowScale_ = scale;
    textDpi_ = dpi;
    if (changed_) changed_();
}

}  // namespace murmo
