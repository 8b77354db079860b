#pragma once

// Makes the application's windows as GtkAppWindows: GtkApplicationWindows of
// the application's GtkApplication, so the application tracks them.
//
// Preconditions: GTK is initialised on X11 and `application` is registered
// (both by the program's start-up, before the factory is made); the factory
// reads the user's "gtk-application-prefer-dark-theme" when it is made, as
// the value a window following the system puts back. Every window it makes
// gets a web view from `makeWebView`, shows the view's widget (when it has
// one, now or later) as its content and forwards its sheets to `showSheet`
// with its GtkWindow as the parent. Main thread only.

#include <functional>
#include <memory>

#include "platform/AppWindow.h"
#include "platform/DefaultsStore.h"
#include "platform/linux/gtk/GtkAppWindow.h"
#include "runtime/MainLoop.h"

typedef struct _GtkApplication GtkApplication;

namespace murmo {

// Where a web view's widget goes when it comes after its window was made:
// `show` puts it in the window's content, `unavailable` says in the window
// that none will come. Called from the loop, while the view lives.
struct WebViewSlot {
    std::function<void(GtkWidget*)> show;
    std::function<void()> unavailable;
};

// A window's web view and the widget that shows it. The widget belongs to the
// view (the window only adds it to its content); null for a view that draws
// nothing, or whose widget comes later: then `placeLater`, when set, is given
// the window's slot once the window is made.
struct WindowWebView {
    std::unique_ptr<WebView> view;
    GtkWidget* widget = nullptr;
    std::function<void(WebViewSlot)> placeLater{};
};

class GtkAppWindowFactory final : public AppWindowFactory {
public:
    // Throws std::invalid_argument when `application`, `makeWebView` or
    // `showSheet` is missing.
    GtkAppWindowFactory(MainLoop& loop, GtkApplication* application, DefaultsStore& defaults,
                        std::function<WindowWebView()> makeWebView, SheetPresenter showSheet);

    // Throws std::runtime_error when `makeWebView` gives no web view.
    std::unique_ptr<AppWindow> makeWindow(const WindowRequest& request) override;

private:
    MainLoop& loop_;
    GtkApplication* application_;
    DefaultsStore& defaults_;
    std::function<WindowWebView()> makeWebView_;
    SheetPresenter showSheet_;
    bool userPrefersDarkTheme_ = false;
    int windowsMade_ = 0;
};

}  // namespace murmo
