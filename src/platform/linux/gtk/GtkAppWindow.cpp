#include "platform/linux/gtk/GtkAppWindow.h"

#include <fmt/format.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) must not reach the headers above.
#include <gdk/x11/gdkx.h>

namespace murmo {

namespace {

// How long the size must stand still before it is written: a drag resizes
// many times a second.
constexpr auto kFrameSaveDelay = std::chrono::milliseconds(500);

// What the spinner is called on the accessibility bus, where a spinner has
// no name of its own.
constexpr const char* kSpinnerAccessibleLabel = "Loading";

std::string cssColor(const RGBAColor& color) {
    const auto byte = [](double component) {
        return static_cast<int>(std::lround(std::clamp(component, 0.0, 1.0) * 255));
    };
    return fmt::format("rgba({},{},{},{:.3f})", byte(color.red), byte(color.green), byte(color.blue),
                       std::clamp(color.alpha, 0.0, 1.0));
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const auto end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

// A decoration layout ("menu:minimize,maximize,close") without its minimise
// button.
std::string withoutMinimizeButton(std::string_view layout) {
    std::string result;
    bool firstSide = true;
    for (const auto side : split(layout, ':')) {
        if (!firstSide) result += ':';
        firstSide = false;
        bool firstButton = true;
        for (const auto button : split(side, ',')) {
            if (button == "minimize" || button.empty()) continue;
            if (!firstButton) result += ',';
            firstButton = false;
            result += button;
        }
    }
    return result;
}

std::string currentDecorationLayout(GtkWidget* widget) {
    char* layout = nullptr;
    g_object_get(gtk_widget_get_settings(widget), "gtk-decoration-layout", &layout, nullptr);
    const glib::String owned(layout);
    return owned ? std::string(owned.get()) : std::string("menu:minimize,maximize,close");
}

int pixels(double points) { return static_cast<int>(std::lround(points)); }

}  // namespace

GtkAppWindow::GtkAppWindow(Parts parts, const WindowRequest& request)
    : loop_(parts.loop),
      defaults_(parts.defaults),
      showSheet_(std::move(parts.showSheet)),
      userPrefersDarkTheme_(parts.userPrefersDarkTheme),
      cssClass_(fmt::format("murmo-window-{}", parts.serial)),
      style_(request.style),
      webView_(std::move(parts.webView)) {
    if (!parts.application) throw std::invalid_argument("a window needs the application it belongs to");
    if (!webView_) throw std::invalid_argument("a window needs its web view");
    window_ = GTK_WINDOW(gtk_application_window_new(parts.application));
    gtk_widget_add_css_class(GTK_WIDGET(window_), cssClass_.c_str());
    gtk_window_set_title(window_, request.title.c_str());
    buildTitleBar(request.style);
    buildContent(request);
    applyStyle(request.style);
    cssProvider_.reset(gtk_css_provider_new());
    gtk_style_context_add_provider_for_display(gtk_widget_get_display(GTK_WIDGET(window_)),
                                               GTK_STYLE_PROVIDER(cssProvider_.get()),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    applyColors();
    gtk_window_set_default_size(window_, pixels(request.contentSize.width), pixels(request.contentSize.height));
    if (!request.frameAutosaveName.empty()) {
        frameStore_.emplace(defaults_, request.frameAutosaveName);
        restoreFrame();
    }
    told_ = observe();
    connectSignals();
}

GtkAppWindow::~GtkAppWindow() {
    if (frameSaveTimer_.armed()) {
        frameSaveTimer_.cancel();
        saveFrame();
    }
    forgetSurface();
    g_signal_handlers_disconnect_by_data(window_, this);
    g_signal_handlers_disconnect_by_data(sidebarButton_, this);
    // Before the window goes: a sheet that answers as its parent is destroyed
    // finds its completion dropped.
    handlers_.reset();
    gtk_style_context_remove_provider_for_display(gtk_widget_get_display(GTK_WIDGET(window_)),
                                                  GTK_STYLE_PROVIDER(cssProvider_.get()));
    gtk_window_destroy(window_);
}

// ---- Construction ---------------------------------------------------------------------

void GtkAppWindow::buildTitleBar(const WindowStyle& style) {
    headerBar_ = gtk_header_bar_new();
    if (!style.miniaturizable) {
        const auto layout = withoutMinimizeButton(currentDecorationLayout(GTK_WIDGET(window_)));
        gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(headerBar_), layout.c_str());
    }
    sidebarButton_ = gtk_button_new();
    g_signal_connect(sidebarButton_, "clicked", G_CALLBACK(onSidebarButtonClicked), this);
    gtk_header_bar_pack_start(GTK_HEADER_BAR(headerBar_), sidebarButton_);
    gtk_window_set_titlebar(window_, headerBar_);
}

void GtkAppWindow::buildContent(const WindowRequest& request) {
    overlay_ = gtk_overlay_new();
    gtk_widget_set_size_request(overlay_, pixels(request.minimumSize.width), pixels(request.minimumSize.height));

    auto* chrome = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_add_css_class(chrome, "murmo-chrome");
    gtk_overlay_set_child(GTK_OVERLAY(overlay_), chrome);

    // Overlays do not size the overlay: a wide strip never widens the window.
    sidebarStrip_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_add_css_class(sidebarStrip_, "murmo-sidebar-strip");
    gtk_widget_set_halign(sidebarStrip_, GTK_ALIGN_START);
    gtk_widget_set_size_request(sidebarStrip_, 0, -1);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), sidebarStrip_);

    webViewSlot_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), webViewSlot_);

    loadingView_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_widget_add_css_class(loadingView_, "murmo-loading-view");
    spinner_ = gtk_spinner_new();
    gtk_accessible_update_property(GTK_ACCESSIBLE(spinner_), GTK_ACCESSIBLE_PROPERTY_LABEL, kSpinnerAccessibleLabel,
                                   -1);
    gtk_widget_set_valign(spinner_, GTK_ALIGN_END);
    gtk_widget_set_vexpand(spinner_, TRUE);
    loadingLabel_ = gtk_label_new("");
    gtk_widget_set_valign(loadingLabel_, GTK_ALIGN_START);
    gtk_widget_set_vexpand(loadingLabel_, TRUE);
    gtk_box_append(GTK_BOX(loadingView_), spinner_);
    gtk_box_append(GTK_BOX(loadingView_), loadingLabel_);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), loadingView_);
    setLoadingView({.shown = true, .label = {}});

    gtk_window_set_child(window_, overlay_);
}

void GtkAppWindow::applyStyle(const WindowStyle& style) {
    gtk_window_set_resizable(window_, style.resizable);
    gtk_window_set_deletable(window_, style.closable);
    gtk_window_set_decorated(window_, style.titled);
}

void GtkAppWindow::connectSignals() {
    auto* widget = GTK_WIDGET(window_);
    g_signal_connect(window_, "close-request", G_CALLBACK(onCloseRequest), this);
    g_signal_connect(window_, "notify::is-active", G_CALLBACK(onStateNotify), this);
    g_signal_connect(window_, "map", G_CALLBACK(onMapChange), this);
    g_signal_connect(window_, "unmap", G_CALLBACK(onMapChange), this);
    g_signal_connect(window_, "realize", G_CALLBACK(onRealize), this);
    g_signal_connect(window_, "unrealize", G_CALLBACK(onUnrealize), this);
    for (const char* property : {"notify::default-width", "notify::default-height", "notify::maximized"}) {
        g_signal_connect(window_, property, G_CALLBACK(onFrameNotify), this);
    }
    if (gtk_widget_get_realized(widget)) watchSurface();
}

void GtkAppWindow::restoreFrame() {
    const auto saved = frameStore_->load();
    if (!saved) return;
    gtk_window_set_default_size(window_, saved->width, saved->height);
    if (saved->maximized) gtk_window_maximize(window_);
}

// ---- The port -------------------------------------------------------------------------

void GtkAppWindow::setTitle(std::string title) { gtk_window_set_title(window_, title.c_str()); }

void GtkAppWindow::showAndMakeKey() {
    // Window managers that prevent focus stealing want the time of the
    // request; the X server's is the one they compare.
    gtk_widget_realize(GTK_WIDGET(window_));
    guint32 time = GDK_CURRENT_TIME;
    if (surface_ && GDK_IS_X11_SURFACE(surface_)) time = gdk_x11_get_server_time(surface_);
    gtk_window_unminimize(window_);
    gtk_window_present_with_time(window_, time);
}

void GtkAppWindow::orderOut() { gtk_widget_set_visible(GTK_WIDGET(window_), FALSE); }

bool GtkAppWindow::isVisible() const { return gtk_widget_get_visible(GTK_WIDGET(window_)); }

bool GtkAppWindow::isKey() const { return observe().key; }

bool GtkAppWindow::isMiniaturized() const { return observe().miniaturized; }

bool GtkAppWindow::isOcclusionVisible() const { return observe().occlusionVisible; }

void GtkAppWindow::setHandlers(AppWindowHandlers handlers) { *handlers_ = std::move(handlers); }

void GtkAppWindow::beginSheet(const AlertRequest& request, AlertCompletion completion) {
    auto guarded = [alive = std::weak_ptr(handlers_), completion = std::move(completion)](AlertResponse response) {
        if (alive.expired() || !completion) return;
        completion(response);
    };
    showSheet_(window_, request, std::move(guarded));
}

void GtkAppWindow::setLoadingView(const WindowLoadingView& loadingView) {
    loadingViewShown_ = loadingView;
    if (webViewUnavailable_) {
        loadingViewShown_ = WindowLoadingView{
            .shown = true,
            .label = "The dashboard cannot be shown: its web view is not available.",
            .spinning = false,
        };
    }
    const auto& shown = loadingViewShown_;
    gtk_label_set_text(GTK_LABEL(loadingLabel_), shown.label.c_str());
    const bool spinning = shown.shown && shown.spinning;
    gtk_spinner_set_spinning(GTK_SPINNER(spinner_), spinning);
    // A stopped spinner would read as work still under way; without it the
    // label takes the middle of the view.
    gtk_widget_set_visible(spinner_, shown.spinning);
    gtk_widget_set_valign(loadingLabel_, shown.spinning ? GTK_ALIGN_START : GTK_ALIGN_CENTER);
    gtk_widget_set_visible(loadingView_, shown.shown);
}

void GtkAppWindow::showWebViewUnavailable() {
    webViewUnavailable_ = true;
    setLoadingView(loadingViewShown_);
}

void GtkAppWindow::setAppearance(WindowAppearance appearance, const WindowColors& colors) {
    colors_ = colors;
    applyColors();
    const bool dark = appearance == WindowAppearance::darkAqua ||
                      (appearance == WindowAppearance::followSystem && userPrefersDarkTheme_);
    g_object_set(gtk_widget_get_settings(GTK_WIDGET(window_)), "gtk-application-prefer-dark-theme", gboolean(dark),
                 nullptr);
}

void GtkAppWindow::setSidebarStripWidth(double points) {
    sidebarStripPoints_ = std::isnan(points) ? 0 : std::max(points, 0.0);
    applyStripWidth();
}

void GtkAppWindow::setSidebarButtonLabel(std::string text) {
    gtk_button_set_label(GTK_BUTTON(sidebarButton_), text.c_str());
    gtk_widget_set_tooltip_text(sidebarButton_, text.c_str());
    // The clean name: without it the bus reads the label and the tool tip
    // both.
    gtk_accessible_update_property(GTK_ACCESSIBLE(sidebarButton_), GTK_ACCESSIBLE_PROPERTY_LABEL, text.c_str(), -1);
}

void GtkAppWindow::setWebViewWidget(GtkWidget* widget) {
    if (webViewWidget_) gtk_box_remove(GTK_BOX(webViewSlot_), webViewWidget_);
    webViewWidget_ = widget;
    if (!widget) return;
    gtk_widget_set_hexpand(widget, TRUE);
    gtk_widget_set_vexpand(widget, TRUE);
    gtk_box_append(GTK_BOX(webViewSlot_), widget);
}

// ---- Notices --------------------------------------------------------------------------

GtkAppWindow::Observed GtkAppWindow::observe() const {
    const bool minimized =
        surface_ && (gdk_toplevel_get_state(GDK_TOPLEVEL(surface_)) & GDK_TOPLEVEL_STATE_MINIMIZED) != 0;
    const bool mapped = gtk_widget_get_mapped(GTK_WIDGET(window_));
    return {.key = mapped && gtk_window_is_active(window_),
            .miniaturized = minimized,
            .occlusionVisible = mapped && !minimized};
}

void GtkAppWindow::noteChanges() {
    const Observed before = told_;
    told_ = observe();
    // Focus leaves before a window goes away and comes back after everything
    // else a change did.
    if (before.key && !told_.key) tell(WindowEvent::resignedKey);
    if (before.miniaturized != told_.miniaturized) {
        tell(told_.miniaturized ? WindowEvent::miniaturized : WindowEvent::deminiaturized);
    }
    if (before.occlusionVisible != told_.occlusionVisible) tell(WindowEvent::occlusionChanged);
    if (!before.key && told_.key) tell(WindowEvent::becameKey);
}

void GtkAppWindow::tell(WindowEvent event) {
    loop_.post([handlers = std::weak_ptr(handlers_), event] {
        const auto owner = handlers.lock();
        if (!owner) return;
        // A copy: the owner may replace its handlers while it is told.
        if (const auto onEvent = owner->onEvent) onEvent(event);
    });
}

bool GtkAppWindow::answerCloseRequest() {
    if (!style_.closable || !gtk_widget_get_visible(GTK_WIDGET(window_))) return false;
    // A copy: the owner may replace its handlers while it answers.
    const auto shouldClose = handlers_->shouldClose;
    const std::weak_ptr alive(handlers_);
    if (shouldClose && !shouldClose()) return false;
    if (alive.expired()) return false;
    gtk_widget_set_visible(GTK_WIDGET(window_), FALSE);
    return true;
}

void GtkAppWindow::watchSurface() {
    forgetSurface();
    surface_ = gtk_native_get_surface(GTK_NATIVE(window_));
    if (!surface_) return;
    g_signal_connect(surface_, "notify::state", G_CALLBACK(onStateNotify), this);
}

void GtkAppWindow::forgetSurface() {
    if (surface_) g_signal_handlers_disconnect_by_data(surface_, this);
    surface_ = nullptr;
}

// ---- Dressing and the frame -----------------------------------------------------------

void GtkAppWindow::applyStripWidth() {
    int available = gtk_widget_get_width(overlay_);
    if (available <= 0) {
        int height = 0;  // GTK 4.8 takes no null here
        gtk_window_get_default_size(window_, &available, &height);
    }
    const double width = available > 0 ? std::min(sidebarStripPoints_, double(available)) : sidebarStripPoints_;
    gtk_widget_set_size_request(sidebarStrip_, pixels(width), -1);
}

void GtkAppWindow::applyColors() {
    const auto window = "window." + cssClass_;
    const auto chrome = cssColor(colors_.chrome);
    auto css = fmt::format(
        "{0} .murmo-chrome, {0} .murmo-loading-view {{ background-color: {1}; }}\n"
        "{0} .murmo-sidebar-strip {{ background-color: {2}; }}\n",
        window, chrome, cssColor(colors_.sidebar));
    // The content cannot run under a GTK header bar: the bar takes the
    // content's colour instead.
    if (style_.fullSizeContent) {
        css += fmt::format("{0} headerbar {{ background-image: none; background-color: {1}; }}\n", window, chrome);
    }
    gtk_css_provider_load_from_data(cssProvider_.get(), css.c_str(), -1);
}

void GtkAppWindow::frameChanged() {
    applyStripWidth();
    if (!frameStore_) return;
    frameSaveTimer_ = loop_.after(kFrameSaveDelay, [this] { saveFrame(); });
}

void GtkAppWindow::saveFrame() {
    int width = 0;
    int height = 0;
    gtk_window_get_default_size(window_, &width, &height);
    if (width <= 0 || height <= 0) return;
    frameStore_->save({.width = width, .height = height, .maximized = bool(gtk_window_is_maximized(window_))});
}

// ---- Signal trampolines ---------------------------------------------------------------

gboolean GtkAppWindow::onCloseRequest(GtkWindow*, gpointer self) {
    static_cast<GtkAppWindow*>(self)->answerCloseRequest();
    // Never let GTK destroy the window: this object owns it.
    return TRUE;
}

void GtkAppWindow::onStateNotify(GObject*, GParamSpec*, gpointer self) {
    static_cast<GtkAppWindow*>(self)->noteChanges();
}

void GtkAppWindow::onFrameNotify(GObject*, GParamSpec*, gpointer self) {
    static_cast<GtkAppWindow*>(self)->frameChanged();
}

void GtkAppWindow::onRealize(GtkWidget*, gpointer self) { static_cast<GtkAppWindow*>(self)->watchSurface(); }

void GtkAppWindow::onUnrealize(GtkWidget*, gpointer self) { static_cast<GtkAppWindow*>(self)->forgetSurface(); }

void GtkAppWindow::onMapChange(GtkWidget*, gpointer self) { static_cast<GtkAppWindow*>(self)->noteChanges(); }

void GtkAppWindow::onSidebarButtonClicked(GtkButton*, gpointer self) {
    auto* window = static_cast<GtkAppWindow*>(self);
    window->loop_.post([handlers = std::weak_ptr(window->handlers_)] {
        const auto owner = handlers.lock();
        if (!owner) return;
        if (const auto pressed = owner->onSidebarButtonPressed) pressed();
    });
}

}  // namespace murmo
