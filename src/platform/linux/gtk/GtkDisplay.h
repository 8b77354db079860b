#pragma once

// The toolkit's connection to the X display, made once per process: GTK on
// its X11 backend only (the window and HUD backends work through X window
// ids), initialised without exiting the process when there is no display, so
// the caller decides what runs without one. Main thread only: the thread that
// opens it is the toolkit's thread from then on.

#include "runtime/Error.h"

namespace murmo::GtkDisplay {

// Initialises GTK on the first call and answers the same afterwards. Fails,
// with the display's name in the message, when no X display can be opened.
Status open();

}  // namespace murmo::GtkDisplay
