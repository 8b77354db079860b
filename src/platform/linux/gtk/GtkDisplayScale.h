#pragma once

// The window scale and the text resolution the toolkit uses on a display, read
// from the toolkit itself so the HUD follows exactly what the user's other
// windows follow, live.
//
// Window scale: pixels per point, the monitors' scale factor. GDK_SCALE fixes
// it for the process; otherwise the settings daemon's
// Gdk/WindowScalingFactor, followed while it changes (measured with GTK 4.8:
// the factor removed from the daemon leaves the last one in place).
//
// Text resolution: gtk-xft-dpi in dots per inch. The settings daemon's
// Gdk/UnscaledDPI (while the window scale is not fixed) or Xft/DPI, followed
// live; without a daemon, the Xft.dpi resource as it was when the display
// opened (measured: a later change of RESOURCE_MANAGER is not followed). The
// toolkit grows only the text by dpi/96, not the rest of a window.
//
// Main thread only.

#include <gtk/gtk.h>

#include <functional>

#include "platform/linux/gtk/GtkSignalConnections.h"

namespace murmo {

class GtkDisplayScale {
public:
    static constexpr double kBaseDpi = 96;

    // `changed` runs after either value changed; `display` outlives this.
    GtkDisplayScale(GdkDisplay* display, std::function<void()> changed);
    GtkDisplayScale(const GtkDisplayScale&) = delete;
    GtkDisplayScale& operator=(const GtkDisplayScale&) = delete;

    // 1 or more.
    int windowScale() const { return windowScale_; }
    double textDpi() const { return textDpi_; }
    // How much larger text is drawn than at the base resolution.
    double textScale() const { return textDpi_ / kBaseDpi; }

    // The text resolution over the base one on `display` now; 1 without a
    // display.
    static double currentTextScale(GdkDisplay* display);

private:
    void watchMonitors();
    int readWindowScale() const;
    static double readTextDpi(GdkDisplay* display);
    void update();

    GdkDisplay* display_;
    std::function<void()> changed_;
    GtkSignalConnections signals_;
    GtkSignalConnections monitorSignals_;
    int windowScale_ = 1;
    double textDpi_ = kBaseDpi;
};

}  // namespace murmo
