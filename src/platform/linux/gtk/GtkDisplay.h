#pragma once

// The toolkit's connection to the X display, made once per process: GTK on
// its X11 backend only (the window and HUD backends work through X window
// ids), initialised without exiting the process when there is no display, so
// the caller decides what runs without one. Main thread only: the thread that
// opens it is the toolkit's thread from then on.

#include <string_view>

#include "runtime/Error.h"

namespace murmo::GtkDisplay {

// Names the application to the desktop (GLib's application and program
// names) and initialises GTK on the first call, and answers the same
// afterwards (the first name holds). GTK 4.8 names the accessible application
// by the program name, which nothing sets without g_application_run: screen
// readers would call it "Unnamed"; the tray's Id and the windows' class take
// it too. Fails, with the display's name in the message, when no X display
// can be opened.
Status open(std::string_view applicationName);

}  // namespace murmo::GtkDisplay
