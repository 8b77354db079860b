#include "platform/linux/webkit/WebKitEditingTarget.h"

#include <webkit/webkit.h>

namespace murmo {

namespace {

const char* editingCommandFor(MenuAction action) {
    switch (action) {
        case MenuAction::cut: return WEBKIT_EDITING_COMMAND_CUT;
        case MenuAction::copy: return WEBKIT_EDITING_COMMAND_COPY;
        case MenuAction::paste: return WEBKIT_EDITING_COMMAND_PASTE;
        case MenuAction::selectAll: return WEBKIT_EDITING_COMMAND_SELECT_ALL;
        case MenuAction::undo: return WEBKIT_EDITING_COMMAND_UNDO;
        case MenuAction::redo: return WEBKIT_EDITING_COMMAND_REDO;
        default: return nullptr;
    }
}

// The first web view among `widget` and its descendants, depth first.
WebKitWebView* findWebView(GtkWidget* widget) {
    if (WEBKIT_IS_WEB_VIEW(widget)) return WEBKIT_WEB_VIEW(widget);
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child)) {
        if (auto* view = findWebView(child)) return view;
    }
    return nullptr;
}

}  // namespace

GtkChrome::EditingTarget webKitEditingTarget(GtkApplication* application) {
    return [application](MenuAction action) {
        const char* command = editingCommandFor(action);
        if (!command) return false;
        GtkWindow* window = gtk_application_get_active_window(application);
        if (!window) return false;
        WebKitWebView* view = findWebView(GTK_WIDGET(window));
        if (!view) return false;
        webkit_web_view_execute_editing_command(view, command);
        return true;
    };
}

}  // namespace murmo
