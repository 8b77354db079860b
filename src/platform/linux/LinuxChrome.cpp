#include "platform/linux/LinuxChrome.h"

#include <filesystem>
#include <optional>

#include "platform/linux/gtk/GtkWindowIcon.h"
#include "platform/linux/tray/SniStatusBar.h"
#include "platform/linux/tray/TrayIconLoader.h"
#include "platform/linux/webkit/WebKitEditingTarget.h"
#include "platform/linux/webkit/WebKitView.h"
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

WindowWebView makeWebKitView(MainLoop& loop, const std::optional<std::filesystem::path>& extensionFolder) {
    auto view = std::make_unique<WebKitView>(loop, extensionFolder);
    GtkWidget* widget = view->widget();
    return {.view = std::move(view), .widget = widget};
}

}  // namespace

LinuxChrome::LinuxChrome(Parts parts)
    : chrome_(parts.loop, parts.application, std::move(parts.endRunLoop)),
      sheets_(parts.loop),
      alerts_(parts.loop),
      // A panel that belongs to a window belongs to the one in front.
      savePanel_(parts.loop,
                 [application = parts.application] { return gtk_application_get_active_window(application); }),
      windows_(
          parts.loop, parts.application, parts.defaults,
          [&loop = parts.loop, extensionFolder = webProcessExtensionFolder(*parts.bundle)] {
              return makeWebKitView(loop, extensionFolder);
          },
          [this](GtkWindow* parent, const AlertRequest& request, AlertCompletion completion) {
              sheets_.present(request, parent, std::move(completion));
          }) {
    chrome_.setEditingTarget(webKitEditingTarget(parts.application));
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
