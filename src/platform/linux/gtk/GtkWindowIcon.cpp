#include "platform/linux/gtk/GtkWindowIcon.h"

#include <gtk/gtk.h>

#include "platform/linux/bundle/BundleIconFolder.h"

namespace murmo {

void showBundleIconOnWindows(const Bundle& bundle) {
    const auto folder = bundleIconFolder(bundle);
    const auto identifier = bundle.bundleIdentifier();
    GdkDisplay* display = gdk_display_get_default();
    if (!folder || !identifier || !display) return;
    GtkIconTheme* theme = gtk_icon_theme_get_for_display(display);
    gtk_icon_theme_add_search_path(theme, folder->c_str());
    if (!gtk_icon_theme_has_icon(theme, identifier->c_str())) return;
    gtk_window_set_default_icon_name(identifier->c_str());
}

}  // namespace murmo
