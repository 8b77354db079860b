#include "platform/linux/LinuxChrome.h"

#include <filesystem>
#include <optional>

#include "platform/linux/gtk/GtkWindowIcon.h"
#include "platform/linux/tray/SniStatusBar.h"
#include "platform/linux/tray/TrayIconLoader.h"
#include "platform/unavailable/UnavailableStatusBar.h"

namespace murmo {

namespace {

// The web-process extension lives in the bundle, beside the program's other
// resources; without it the views still work but cannot name a message's frame.
std::optional<std::filesystem::path> webProcessExtensionFolder(const Bundle& bundle) {
    const auto resources = bundle.resourceURL();
    if (!resources) {
        return std::nullopt;
    }
    return *resources / "WebProcessExtensions";
}

}  // namespace

LinuxChrome::LinuxChrome(Parts parts)
    : loop_(parts.loop),
      application_(parts.application),
      webProcessExtensions_(webProcessExtensionFolder(*parts.bundle)),
      webViewModule_(parts.loop, parts.webViewModule.empty() ? WebViewModuleLoader::besideProgram()
                                                             : std::move(parts.webViewModule)),
      chrome_(parts.loop, parts.application, std::move(parts.endRunLoop)),
      sheets_(parts.loop),
      alerts_(parts.loop),
      // A panel that belongs to a window belongs to the one in front.
      savePanel_(parts.loop,
                 [application = parts.application] { return gtk_application_get_active_window(application); }),
      windows_(
          parts.loop, parts.application, parts.defaults, [this] { return makeWebView(); },
          [this](GtkWindow* parent, const AlertRequest& request, AlertCompletion completion) {
              sheets_.present(request, parent, std::move(completion));
          }) {
    showBundleIconOnWindows(*parts.bundle);
    connectTray(parts.loop, std::move(parts.bundle));
}

LinuxChrome::~LinuxChrome() = default;

void LinuxChrome::connectTray(MainLoop& loop, std::shared_ptr<const Bundle> bundle) {
    auto icons = std::make_shared<TrayIconLoader>(std::move(bundle), TrayIconLoader::environmentDataDirs());
    auto tray = SniStatusBar::connectSessionBus(loop, std::move(icons));
    if (!tray) {
        missing_.push_back("the tray (the status item and its menu): " + tray.error());
        statusBar_ = std::make_unique<UnavailableStatusBar>();
        return;
    }
    statusBar_ = std::move(*tray);
    chrome_.setTrayShown(statusBar_->isAvailable());
    trayObservation_ = statusBar_->observeAvailability([this](bool shown) { chrome_.setTrayShown(shown); });
}

WindowWebView LinuxChrome::makeWebView() {
    if (const auto* module = webViewModule_.module()) return module->makeView(loop_, webProcessExtensions_);
    if (!editingTargetAsked_) {
        editingTargetAsked_ = true;
        webViewModule_.whenLoaded([this](const WebViewModule* module) {
            if (module) chrome_.setEditingTarget(module->editingTarget(application_));
        });
    }
    auto view = std::make_unique<DeferredWebView>(loop_);
    auto& deferred = *view;
    return {.view = std::move(view),
            .placeLater = [this, &deferred](WebViewSlot slot) { placeWhenLoaded(deferred, std::move(slot)); }};
}

void LinuxChrome::placeWhenLoaded(DeferredWebView& view, WebViewSlot slot) {
    webViewModule_.whenLoaded(
        [this, &view, lifetime = view.lifetime(), slot = std::move(slot)](const WebViewModule* module) {
            if (lifetime.expired()) return;
            if (!module) {
                view.fail();
                slot.unavailable();
                return;
            }
            auto made = module->makeView(loop_, webProcessExtensions_);
            view.attach(std::move(made.view));
            if (made.widget) slot.show(made.widget);
        });
}

ChromePorts LinuxChrome::ports() {
    return ChromePorts{
        .chrome = chrome_,
        .savePanel = savePanel_,
        .alerts = alerts_,
        .statusBar = *statusBar_,
        .windows = windows_,
    };
}

}  // namespace murmo
