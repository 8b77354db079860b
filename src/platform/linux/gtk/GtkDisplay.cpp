#include "platform/linux/gtk/GtkDisplay.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

namespace murmo::GtkDisplay {

namespace {

Status initialise() {
    // Before initialisation, or GTK may pick another backend on its own.
    gdk_set_allowed_backends("x11");
    if (gtk_init_check()) return {};
    const char* display = std::getenv("DISPLAY");
    return fail("GtkDisplay", 1,
                "cannot open the X display " + std::string(display && *display ? display : "(DISPLAY is not set)"));
}

}  // namespace

Status open() {
    static const Status opened = initialise();
    return opened;
}

}  // namespace murmo::GtkDisplay
