// The entry of libmurmo-webview.so: the table the program finds by name.

#include <memory>

#include "platform/linux/webkit/WebKitEditingTarget.h"
#include "platform/linux/webkit/WebKitView.h"
#include "platform/linux/webview/WebViewModule.h"

namespace {

murmo::WindowWebView makeWebKitView(murmo::MainLoop& loop,
                                    const std::optional<std::filesystem::path>& extensionFolder) {
    auto view = std::make_unique<murmo::WebKitView>(loop, extensionFolder);
    GtkWidget* widget = view->widget();
    return {.view = std::move(view), .widget = widget};
}

constexpr murmo::WebViewModule kModule{
    .version = murmo::kWebViewModuleVersion,
    .makeView = &makeWebKitView,
    .editingTarget = &murmo::webKitEditingTarget,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const murmo::WebViewModule* murmo_webview_module() {
    return &kModule;
}
