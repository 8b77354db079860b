#pragma once

// The AppWindow port as a GtkApplicationWindow of the application's
// GtkApplication, on GLib's default main context (GLibLoop).
//
// What it is made of: a GtkHeaderBar title bar holding the one sidebar
// button at its start; the content a GtkOverlay whose main child paints the
// chrome colour with the sidebar strip along the leading edge, above it the
// web view's slot (setWebViewWidget) and the loading view (a spinner above a
// label, centred, in the chrome colour; a stopped spinner is hidden). The colours live in a CSS provider
// of this window's own, whose rules name only this window.
//
// How the port's terms map:
//   key = the window's "is-active"; miniaturized = the toplevel's
//   GDK_TOPLEVEL_STATE_MINIMIZED; occlusion-visible = mapped and not
//   minimised (GTK 4 reports no occlusion, so occlusionChanged comes with map,
//   unmap and minimise only). A window shown again right after it was hidden
//   may pass through resignedKey and (de)miniaturized before it settles as
//   key: GTK keeps "is-active" while hidden and reads an unmap the X server
//   reports after the new map as a minimise. showAndMakeKey presents the window with the X
//   server's time (which also un-minimises); orderOut hides it.
//   Should-close: the window manager's close ("close-request") asks
//   shouldClose and hides the window when it allows; the window is never
//   destroyed but by this object's destructor.
//   Style: resizable and closable (deletable) map directly; a window that may
//   not be miniaturised has no minimise button; untitled is undecorated;
//   fullSizeContent is approximate: the header bar is painted in the chrome
//   colour. contentSize is the default size (header bar included),
//   minimumSize the content's size request.
//   Appearance: GTK 4.8 has no dark mode per window: darkAqua and aqua set
//   the application-wide "gtk-application-prefer-dark-theme", followSystem
//   puts back the user's value (read by the factory).
//   Frame autosave: the size and maximised state (GtkWindowFrameStore),
//   saved 0.5 s after they last changed and when the window goes, restored
//   when it is made; the window manager places it.
//
// Notices are told on the loop, never inside the call that caused them, in
// the order resignedKey, (de)miniaturized, occlusionChanged, becameKey. The
// destructor destroys the window without asking; no notice or sheet
// completion runs after it.
//
// Main thread only. Preconditions: GTK initialised on X11 (elsewhere the
// presentation time is GDK's current time), the application registered.

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/AppWindow.h"
#include "platform/DefaultsStore.h"
#include "platform/linux/gtk/GtkWindowFrameStore.h"
#include "runtime/MainLoop.h"
#include "runtime/glib/GLibHandles.h"

namespace murmo {

// Shows a sheet over `parent`; the completion runs once, on the main loop.
using SheetPresenter = std::function<void(GtkWindow* parent, const AlertRequest&, AlertCompletion)>;

class GtkAppWindow final : public AppWindow {
public:
    struct Parts {
        MainLoop& loop;
        GtkApplication* application;
        DefaultsStore& defaults;
        std::unique_ptr<WebView> webView;
        SheetPresenter showSheet;
        // The user's own "gtk-application-prefer-dark-theme".
        bool userPrefersDarkTheme = false;
        // Unique among the application's windows: names this window's CSS.
        int serial = 0;
    };

    GtkAppWindow(Parts parts, const WindowRequest& request);
    ~GtkAppWindow() override;
    GtkAppWindow(const GtkAppWindow&) = delete;
    GtkAppWindow& operator=(const GtkAppWindow&) = delete;

    void setTitle(std::string title) override;
    void showAndMakeKey() override;
    void orderOut() override;
    bool isVisible() const override;
    bool isKey() const override;
    bool isMiniaturized() const override;
    bool isOcclusionVisible() const override;
    void setHandlers(AppWindowHandlers handlers) override;
    WebView& webView() override { return *webView_; }
    void beginSheet(const AlertRequest& request, AlertCompletion completion) override;
    void setLoadingView(const WindowLoadingView& loadingView) override;
    void setAppearance(WindowAppearance appearance, const WindowColors& colors) override;
    void setSidebarStripWidth(double points) override;
    void setSidebarButtonLabel(std::string text) override;

    // Where the web view's own widget goes once there is a visual one: it
    // fills the content under the loading view. Replaces the one set before;
    // null empties the slot.
    void setWebViewWidget(GtkWidget* widget);
    // No web view will come: the loading view says so from now on, in
    // place of whatever the owner shows there, without a spinner.
    void showWebViewUnavailable();

private:
    // What the owner is told about, compared before and after each change.
    struct Observed {
        bool key = false;
        bool miniaturized = false;
        bool occlusionVisible = false;
        bool operator==(const Observed&) const = default;
    };

    void buildTitleBar(const WindowStyle& style);
    void buildContent(const WindowRequest& request);
    void applyStyle(const WindowStyle& style);
    void connectSignals();
    void restoreFrame();

    Observed observe() const;
    void noteChanges();
    void tell(WindowEvent event);
    bool answerCloseRequest();
    void watchSurface();
    void forgetSurface();
    void applyStripWidth();
    void applyColors();
    void frameChanged();
    void saveFrame();

    static gboolean onCloseRequest(GtkWindow* window, gpointer self);
    static void onStateNotify(GObject* object, GParamSpec* property, gpointer self);
    static void onFrameNotify(GObject* object, GParamSpec* property, gpointer self);
    static void onRealize(GtkWidget* widget, gpointer self);
    static void onUnrealize(GtkWidget* widget, gpointer self);
    static void onMapChange(GtkWidget* widget, gpointer self);
    static void onSidebarButtonClicked(GtkButton* button, gpointer self);

    MainLoop& loop_;
    DefaultsStore& defaults_;
    SheetPresenter showSheet_;
    bool userPrefersDarkTheme_;
    std::string cssClass_;
    WindowStyle style_;
    std::unique_ptr<WebView> webView_;
    // Owned by GTK's list of toplevels until the destructor destroys it.
    GtkWindow* window_ = nullptr;
    GtkWidget* headerBar_ = nullptr;
    GtkWidget* sidebarButton_ = nullptr;
    GtkWidget* overlay_ = nullptr;
    GtkWidget* sidebarStrip_ = nullptr;
    GtkWidget* webViewSlot_ = nullptr;
    GtkWidget* webViewWidget_ = nullptr;
    GtkWidget* loadingView_ = nullptr;
    GtkWidget* spinner_ = nullptr;
    GtkWidget* loadingLabel_ = nullptr;
    WindowLoadingView loadingViewShown_{};
    bool webViewUnavailable_ = false;
    // The realized window's toplevel surface, watched for its state.
    GdkSurface* surface_ = nullptr;
    glib::Object<GtkCssProvider> cssProvider_;
    WindowColors colors_{.chrome = {0, 0, 0, 0}, .sidebar = {0, 0, 0, 0}};
    double sidebarStripPoints_ = 0;
    Observed told_{};
    std::optional<GtkWindowFrameStore> frameStore_;
    Timer frameSaveTimer_;
    // Shared with posted notices and wrapped sheet completions, which run
    // only while the window is there.
    std::shared_ptr<AppWindowHandlers> handlers_ = std::make_shared<AppWindowHandlers>();
};

}  // namespace murmo
