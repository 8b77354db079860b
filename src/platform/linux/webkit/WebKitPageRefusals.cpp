#include "platform/linux/webkit/WebKitPageRefusals.h"

#include <algorithm>
#include <array>

namespace murmo {

namespace {

// The items that would leave the page, open another window, save to disk or
// open the inspector.
constexpr std::array kDroppedMenuActions{
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_GO_BACK,
    WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
    WEBKIT_CONTEXT_MENU_ACTION_STOP,
    WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
    WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK,
    WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK,
};

bool isDropped(WebKitContextMenuItem* item) {
    return std::ranges::find(kDroppedMenuActions, webkit_context_menu_item_get_stock_action(item)) !=
           kDroppedMenuActions.end();
}

gboolean trimContextMenu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*, gpointer) {
    // Walk backwards: removing an item shifts the ones after it.
    for (auto index = static_cast<gint>(webkit_context_menu_get_n_items(menu)) - 1; index >= 0; --index) {
        auto* item = webkit_context_menu_get_item_at_position(menu, static_cast<guint>(index));
        if (item && isDropped(item)) webkit_context_menu_remove(menu, item);
    }
    // Nothing left (a link or an image on its own): show no empty menu.
    return webkit_context_menu_get_n_items(menu) == 0;
}

gboolean denyPermission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    webkit_permission_request_deny(request);
    return TRUE;
}

gboolean cancelFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer) {
    webkit_file_chooser_request_cancel(request);
    return TRUE;
}

gboolean cancelColorChooser(WebKitWebView*, WebKitColorChooserRequest* request, gpointer) {
    webkit_color_chooser_request_cancel(request);
    return TRUE;
}

gboolean cancelAuthentication(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer) {
    webkit_authentication_request_cancel(request);
    return TRUE;
}

gboolean dropPrint(WebKitWebView*, WebKitPrintOperation*, gpointer) { return TRUE; }

}  // namespace

void refuseUnsupportedPageRequests(WebKitWebView* view) {
    g_signal_connect(view, "context-menu", G_CALLBACK(trimContextMenu), nullptr);
    g_signal_connect(view, "permission-request", G_CALLBACK(denyPermission), nullptr);
    g_signal_connect(view, "run-file-chooser", G_CALLBACK(cancelFileChooser), nullptr);
    g_signal_connect(view, "run-color-chooser", G_CALLBACK(cancelColorChooser), nullptr);
    g_signal_connect(view, "authenticate", G_CALLBACK(cancelAuthentication), nullptr);
    g_signal_connect(view, "print", G_CALLBACK(dropPrint), nullptr);
}

bool answerScriptDialogItself(WebKitScriptDialog* dialog) {
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
        case WEBKIT_SCRIPT_DIALOG_CONFIRM: return false;
        case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
            webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
            return true;
        case WEBKIT_SCRIPT_DIALOG_ALERT:
        case WEBKIT_SCRIPT_DIALOG_PROMPT:
            // Handled without a text: alert() returns, prompt() gives null.
            return true;
    }
    return true;
}

}  // namespace murmo
