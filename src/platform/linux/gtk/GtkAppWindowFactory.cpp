#include "platform/linux/gtk/GtkAppWindowFactory.h"

#include <gtk/gtk.h>

#include <stdexcept>
#include <utility>

namespace murmo {

GtkAppWindowFactory::GtkAppWindowFactory(MainLoop& loop, GtkApplication* application, DefaultsStore& defaults,
                                         std::function<WindowWebView()> makeWebView, SheetPresenter showSheet)
    : loop_(loop),
      application_(application),
      defaults_(defaults),
      makeWebView_(std::move(makeWebView)),
      showSheet_(std::move(showSheet)) {
    if (!application_) throw std::invalid_argument("the window factory needs the application");
    if (!makeWebView_) throw std::invalid_argument("the window factory needs a way to make web views");
    if (!showSheet_) throw std::invalid_argument("the window factory needs a way to show sheets");
    gboolean prefersDark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefersDark, nullptr);
    userPrefersDarkTheme_ = prefersDark;
}

std::unique_ptr<AppWindow> GtkAppWindowFactory::makeWindow(const WindowRequest& request) {
    auto webView = makeWebView_();
    if (!webView.view) throw std::runtime_error("no web view for a new window");
    auto window = std::make_unique<GtkAppWindow>(GtkAppWindow::Parts{.loop = loop_,
                                                                     .application = application_,
                                                                     .defaults = defaults_,
                                                                     .webView = std::move(webView.view),
                                                                     .showSheet = showSheet_,
                                                                     .userPrefersDarkTheme = userPrefersDarkTheme_,
                                                                     .serial = ++windowsMade_},
                                                 request);
    if (webView.widget) window->setWebViewWidget(webView.widget);
    if (webView.placeLater) {
        // The window owns the view, so the slot never outlives the window.
        GtkAppWindow* shown = window.get();
        webView.placeLater(WebViewSlot{.show = [shown](GtkWidget* widget) { shown->setWebViewWidget(widget); },
                                       .unavailable = [shown] { shown->showWebViewUnavailable(); }});
    }
    return window;
}

}  // namespace murmo
