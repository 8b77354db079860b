#include "platform/linux/gtk/GtkDisplay.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

namespace murmo::GtkDisplay {

namespace {

Status initialise(std::string_view applicationName) {
    g_set_application_name(std::string(applicationName).c_str());
    g_set_prgname(std::string(applicationName).c_str());
    // Before initialisation, or GTK may pick another backend on its own.
    gdk_set_allowed_backends("x11");
    if (gtk_init_check()) return {};
    const char* display = std::getenv("DISPLAY");
    return fail("GtkDisplay", 1,
                "cannot open the X display " + std::string(display && *display ? display : "(DISPLAY is not set)"));
}

}  // namespace

Status open(std::string_view applicationName) {
    static const Status opened = initialise(applicationName);
    return opened;
}

}  // namespace murmo::GtkDisplay
