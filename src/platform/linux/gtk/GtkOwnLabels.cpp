#include "platform/linux/gtk/GtkOwnLabels.h"

#include <glib.h>
#include <libintl.h>

namespace murmo {

namespace {

// GTK's text domain, GETTEXT_PACKAGE of its build.
constexpr const char* kGtkTextDomain = "gtk40";

// GTK binds its domain to UTF-8 as it initialises; bound here too, so a
// label never comes back in a locale's legacy character set.
void bindUtf8Once() {
    static const bool bound = bind_textdomain_codeset(kGtkTextDomain, "UTF-8") != nullptr;
    (void)bound;
}

}  // namespace

std::string gtkOwnLabel(const char* label) {
    bindUtf8Once();
    return g_dgettext(kGtkTextDomain, label);
}

std::string withoutMnemonic(std::string_view label) {
    std::string shown;
    for (std::size_t index = 0; index < label.size(); ++index) {
        if (label[index] == '_') {
            if (index + 1 < label.size() && label[index + 1] == '_') shown += label[++index];
            continue;
        }
        shown += label[index];
    }
    return shown;
}

}  // namespace murmo
