#pragma once

// The application's chrome on a Linux desktop: the application object, the
// main menu and the dashboard windows on GTK 4, alerts and save panels as
// GTK dialogs, and the tray over the session bus. Each window shows its page
// in a WebKit web view, and while such a window is active the Edit menu's
// commands go to its page; the HUD's surface is not part of this group.
//
// The web engine is a module of its own (WebViewModuleLoader), loaded when
// the first window wants a view, from the loop's idle time: until then that
// window holds a DeferredWebView and shows its loading view, and the view
// the module makes takes its place. Without the module the window says that
// its web view is not available.
//
// The tray decides two things of the rest: while no tray shows the status
// item, the windows stay on the taskbar whatever the activation policy says
// (GtkChrome::setTrayShown), so the application can always be found again.
// Without a session bus there is no tray at all: an unavailable status bar
// stands in and missingCapabilities() says so.
//
// Preconditions: GTK is open on X11 (GtkDisplay) and `application` is
// registered. Main thread only.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Bundle.h"
#include "platform/DesktopPorts.h"
#include "platform/linux/gtk/GtkAlertDialogs.h"
#include "platform/linux/gtk/GtkAlerts.h"
#include "platform/linux/gtk/GtkAppWindowFactory.h"
#include "platform/linux/gtk/GtkChrome.h"
#include "platform/linux/gtk/GtkSavePanel.h"
#include "platform/linux/webview/DeferredWebView.h"
#include "platform/linux/webview/WebViewModuleLoader.h"
#include "runtime/MainLoop.h"

namespace murmo {

class LinuxChrome {
public:
    struct Parts {
        MainLoop& loop;
        GtkApplication* application;
        DefaultsStore& defaults;
        // The bundle holds the tray's image.
        std::shared_ptr<const Bundle> bundle;
        // Ends the program's run loop once the quit handshake says "now".
        std::function<void()> endRunLoop;
        // The web engine's module; WebViewModuleLoader::besideProgram() when empty.
        std::filesystem::path webViewModule{};
    };

    explicit LinuxChrome(Parts parts);
    ~LinuxChrome();
    LinuxChrome(const LinuxChrome&) = delete;
    LinuxChrome& operator=(const LinuxChrome&) = delete;

    ChromePorts ports();
    GtkChrome& chrome() { return chrome_; }
    // One line when the tray cannot be reached at all.
    const std::vector<std::string>& missingCapabilities() const { return missing_; }

private:
    void connectTray(MainLoop& loop, std::shared_ptr<const Bundle> bundle);
    WindowWebView makeWebView();
    void placeWhenLoaded(DeferredWebView& view, WebViewSlot slot);

    MainLoop& loop_;
    GtkApplication* application_;
    std::optional<std::filesystem::path> webProcessExtensions_;
    WebViewModuleLoader webViewModule_;
    bool editingTargetAsked_ = false;
    GtkChrome chrome_;
    GtkAlertDialogs sheets_;
    GtkAlerts alerts_;
    GtkSavePanel savePanel_;
    GtkAppWindowFactory windows_;
    std::unique_ptr<StatusBar> statusBar_;
    ObserverHandle trayObservation_;
    std::vector<std::string> missing_;
};

}  // namespace murmo
