#pragma once

// The application's icon on its windows, the picture a taskbar or window
// switcher shows for them: the bundle's icon folder joins the display's icon
// theme and the bundle identifier names the default icon of every GTK window
// (on X11, GTK publishes it as _NET_WM_ICON). The launcher's desktop entry
// names the same icon, installed from the same file. The HUD's panel is a
// plain X window outside GTK and carries no icon. Main thread, with GTK
// initialised (GtkDisplay).

#include "platform/Bundle.h"

namespace murmo {

// Without an icon folder, an identifier or the icon itself in the folder, the
// windows keep the toolkit's default (a cosmetic loss, not reported).
void showBundleIconOnWindows(const Bundle& bundle);

}  // namespace murmo
