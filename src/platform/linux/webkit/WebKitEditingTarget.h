#pragma once

// The Edit menu's commands for windows that show a WebKit web view: while the
// application's active window holds one, cut, copy, paste, select all, undo
// and redo run as the web view's editing commands (on the page's focused
// field or selection), and the target answers true; otherwise it answers
// false and the chrome sends the command to the focused widget. Other actions
// are never taken.
//
// `application` must outlive the target. Main thread only.

#include <gtk/gtk.h>

#include "platform/linux/gtk/GtkChrome.h"

namespace murmo {

GtkChrome::EditingTarget webKitEditingTarget(GtkApplication* application);

}  // namespace murmo
