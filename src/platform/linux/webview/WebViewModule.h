#pragma once

// The web engine as a module of its own: libmurmo-webview.so, beside the
// program, holds the WebKit web view and everything that links WebKitGTK, so
// the program starts without loading the engine's libraries and loads them
// (WebViewModuleLoader) once its window is up. The module hands out one table
// of functions, found by name; the program and the module come from the same
// build, and the table's version guards against any other pairing.

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/linux/gtk/GtkAppWindowFactory.h"
#include "platform/linux/gtk/GtkChrome.h"
#include "runtime/MainLoop.h"

namespace murmo {

struct WebViewModule {
    int version = 0;
    // A web view and its widget; `extensionFolder` as WebKitView takes it.
    WindowWebView (*makeView)(MainLoop& loop, const std::optional<std::filesystem::path>& extensionFolder) = nullptr;
    // The Edit menu's commands for the active window's page.
    GtkChrome::EditingTarget (*editingTarget)(GtkApplication* application) = nullptr;
};

inline constexpr int kWebViewModuleVersion = 1;
inline constexpr std::string_view kWebViewModuleFileName = "libmurmo-webview.so";
// The module's one exported function: `const WebViewModule* murmo_webview_module()`.
inline constexpr std::string_view kWebViewModuleEntryName = "murmo_webview_module";
using WebViewModuleEntry = const WebViewModule* (*)();

}  // namespace murmo
