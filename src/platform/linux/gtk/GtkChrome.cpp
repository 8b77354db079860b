#include "platform/linux/gtk/GtkChrome.h"

#include <gdk/x11/gdkx.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace murmo {
namespace {

constexpr Duration kResignGrace = std::chrono::milliseconds(100);

bool themeNameIsDark(const char* name) {
    if (!name) return false;
    const std::string_view theme(name);
    return theme.ends_with("-dark") || theme.ends_with(":dark");
}

bool gtkThemeEnvironmentIsDark() {
    const char* forced = std::getenv("GTK_THEME");
    return forced && std::string_view(forced).ends_with(":dark");
}

bool settingsPreferDark(GtkSettings* settings) {
    gboolean preferDark = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &preferDark, nullptr);
    return preferDark;
}

bool settingsThemeIsDark(GtkSettings* settings) {
    char* raw = nullptr;
    g_object_get(settings, "gtk-theme-name", &raw, nullptr);
    const glib::String name(raw);
    return themeNameIsDark(name.get());
}

// The focused widget's own action for a standard Edit command: GTK's text
// widgets answer these, and a widget without one lets its ancestors try.
const char* focusActionFor(MenuAction action) {
    switch (action) {
        case MenuAction::undo: return "text.undo";
        case MenuAction::redo: return "text.redo";
        case MenuAction::cut: return "clipboard.cut";
        case MenuAction::copy: return "clipboard.copy";
        case MenuAction::paste: return "clipboard.paste";
        case MenuAction::selectAll: return "selection.select-all";
        default: return nullptr;
    }
}

}  // namespace

GtkChrome::GtkChrome(MainLoop& loop, GtkApplication* application, std::function<void()> endRunLoop)
    : loop_(loop),
      application_(GTK_APPLICATION(g_object_ref(application))),
      termination_(std::move(endRunLoop)),
      self_(std::make_shared<GtkChrome*>(this)) {
    GtkSettings* settings = gtk_settings_get_default();
    userPrefersDark_ = settings && settingsPreferDark(settings);
    dark_ = effectiveAppearanceIsDark();
    if (settings) connections_.connect(settings, "notify::gtk-theme-name", G_CALLBACK(onThemeChanged), this);
    connections_.connect(application, "activate", G_CALLBACK(onActivateSignal), this);
    connections_.connect(application, "window-added", G_CALLBACK(onWindowAdded), this);
    connections_.connect(application, "window-removed", G_CALLBACK(onWindowRemoved), this);
    for (GList* window = gtk_application_get_windows(application); window; window = window->next) {
        onWindowAdded(application, GTK_WINDOW(window->data), this);
    }
    active_ = anyWindow(gtk_window_is_active);
}

GtkChrome::~GtkChrome() {
    connections_.disconnectAll();
    for (const auto& name : actionNames_) g_action_map_remove_action(G_ACTION_MAP(application_.get()), name.c_str());
    gtk_application_set_menubar(application_.get(), nullptr);
}

bool GtkChrome::setActivationPolicy(ActivationPolicy policy) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
    policy_ = policy;
    applyTaskbarHints();
    return true;
}

void GtkChrome::setTrayShown(bool shown) {
    if (trayShown_ == shown) return;
    trayShown_ = shown;
    applyTaskbarHints();
}

void GtkChrome::applyTaskbarHints() const {
    for (GList* window = gtk_application_get_windows(application_.get()); window; window = window->next) {
        applyTaskbarHint(GTK_WINDOW(window->data));
    }
}

bool GtkChrome::effectiveAppearanceIsDark() const {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return false;
    return userPrefersDark_ || gtkThemeEnvironmentIsDark() || settingsThemeIsDark(settings);
}

ObserverHandle GtkChrome::observeLocaleChanges(std::function<void()> onChange) {
    return localeObservers_.add(std::move(onChange));
}

ObserverHandle GtkChrome::observeAppearanceChanges(std::function<void()> onChange) {
    return appearanceObservers_.add(std::move(onChange));
}

ObserverHandle GtkChrome::observeActiveChanges(std::function<void(bool)> onChange) {
    return activeObservers_.add(std::move(onChange));
}

void GtkChrome::activate() {
    for (GList* item = gtk_application_get_windows(application_.get()); item; item = item->next) {
        GtkWindow* window = GTK_WINDOW(item->data);
        if (!gtk_widget_get_visible(GTK_WIDGET(window))) continue;
        GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
        const guint32 time =
            surface && GDK_IS_X11_SURFACE(surface) ? gdk_x11_get_server_time(surface) : GDK_CURRENT_TIME;
        gtk_window_present_with_time(window, time);
        return;
    }
}

void GtkChrome::setMainMenu(Menu menu) {
    syncActions(gtkMenuActions(menu));
    const auto bar = gtkMenuBarModel(menu);
    gtk_application_set_menubar(application_.get(), G_MENU_MODEL(bar.get()));
}

void GtkChrome::syncActions(const std::vector<GtkMenuActionState>& actions) {
    GActionMap* map = G_ACTION_MAP(application_.get());
    std::vector<std::string> names;
    std::vector<glib::Object<GtkShortcut>> editKeys;
    for (const auto& state : actions) {
        const auto name = gtkActionName(state.action);
        // Made anew each time: whether an action holds a state is fixed when
        // it is made.
        g_action_map_remove_action(map, name.c_str());
        glib::Object<GSimpleAction> action(
            state.checked ? g_simple_action_new_stateful(name.c_str(), nullptr, g_variant_new_boolean(*state.checked))
                          : g_simple_action_new(name.c_str(), nullptr));
        g_simple_action_set_enabled(action.get(), state.enabled);
        connections_.connect(action.get(), "activate", G_CALLBACK(onMenuActionActivated), this);
        g_action_map_add_action(map, G_ACTION(action.get()));
        const auto detailed = "app." + name;
        const char* accelerators[] = {state.accelerator.c_str(), nullptr};
        const char* none[] = {nullptr};
        const bool editKey = isStandardEditAction(state.action) && !state.accelerator.empty();
        gtk_application_set_accels_for_action(application_.get(), detailed.c_str(),
                                              state.accelerator.empty() || editKey ? none : accelerators);
        if (editKey) {
            glib::Object<GtkShortcut> shortcut(gtk_shortcut_new(
                gtk_shortcut_trigger_parse_string(state.accelerator.c_str()), gtk_named_action_new(detailed.c_str())));
            editKeys.push_back(std::move(shortcut));
        }
        names.push_back(name);
    }
    g_list_store_remove_all(editShortcuts_.get());
    for (const auto& shortcut : editKeys) g_list_store_append(editShortcuts_.get(), shortcut.get());
    for (const auto& old : actionNames_) {
        if (std::ranges::find(names, old) != names.end()) continue;
        g_action_map_remove_action(map, old.c_str());
        const auto detailed = "app." + old;
        const char* none[] = {nullptr};
        gtk_application_set_accels_for_action(application_.get(), detailed.c_str(), none);
    }
    actionNames_ = std::move(names);
}

void GtkChrome::addEditKeys(GtkWindow* window) {
    // The bubble phase: after the focused widget and its ancestors.
    GtkEventController* controller = gtk_shortcut_controller_new_for_model(G_LIST_MODEL(editShortcuts_.get()));
    gtk_event_controller_set_propagation_phase(controller, GTK_PHASE_BUBBLE);
    gtk_widget_add_controller(GTK_WIDGET(window), controller);
}

void GtkChrome::perform(MenuAction action) {
    if (isStandardEditAction(action)) {
        if (editingTarget_ && editingTarget_(action)) return;
        sendToFocus(action);
        return;
    }
    if (handlers_.onMenuAction) handlers_.onMenuAction(action);
}

void GtkChrome::sendToFocus(MenuAction action) {
    GtkWindow* window = gtk_application_get_active_window(application_.get());
    if (!window) return;
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
    const char* widgetAction = focusActionFor(action);
    if (focus && widgetAction) gtk_widget_activate_action(focus, widgetAction, nullptr);
}

void GtkChrome::postOnLoop(std::function<void(GtkChrome&)> step) {
    loop_.post([weak = std::weak_ptr<GtkChrome*>(self_), step = std::move(step)] {
        if (auto self = weak.lock()) step(**self);
    });
}

void GtkChrome::recomputeActive() {
    recomputeActivePosted_ = false;
    if (anyWindow(gtk_window_is_active)) {
        resignTimer_.cancel();
        if (active_) return;
        active_ = true;
        activeObservers_.notify(true);
        return;
    }
    if (!active_ || resignTimer_.armed()) return;
    // The focus moving from one of our windows to another arrives as two X
    // events that GTK may dispatch on two turns of the loop: resigning waits
    // a moment for the second.
    resignTimer_ = loop_.after(kResignGrace, [weak = std::weak_ptr<GtkChrome*>(self_)] {
        auto self = weak.lock();
        if (!self) return;
        GtkChrome& chrome = **self;
        if (chrome.anyWindow(gtk_window_is_active)) return;
        chrome.active_ = false;
        chrome.activeObservers_.notify(false);
    });
}

void GtkChrome::recomputeAppearance() {
    const bool dark = effectiveAppearanceIsDark();
    if (dark == dark_) return;
    dark_ = dark;
    appearanceObservers_.notify();
}

bool GtkChrome::anyWindow(gboolean (*test)(GtkWindow*)) const {
    for (GList* window = gtk_application_get_windows(application_.get()); window; window = window->next) {
        if (test(GTK_WINDOW(window->data))) return true;
    }
    return false;
}

void GtkChrome::applyTaskbarHint(GtkWindow* window) const {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    if (!surface || !GDK_IS_X11_SURFACE(surface)) return;
    const bool skip = policy_ == ActivationPolicy::accessory && trayShown_;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_x11_surface_set_skip_taskbar_hint(surface, skip);
    gdk_x11_surface_set_skip_pager_hint(surface, skip);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

void GtkChrome::onActivateSignal(GApplication*, gpointer self) {
    static_cast<GtkChrome*>(self)->postOnLoop([](GtkChrome& chrome) {
        if (!chrome.handlers_.onReopen) return;
        chrome.handlers_.onReopen(
            chrome.anyWindow([](GtkWindow* window) -> gboolean { return gtk_widget_get_visible(GTK_WIDGET(window)); }));
    });
}

void GtkChrome::onWindowAdded(GtkApplication*, GtkWindow* window, gpointer self) {
    auto& chrome = *static_cast<GtkChrome*>(self);
    chrome.connections_.connect(window, "notify::is-active", G_CALLBACK(onWindowChanged), self);
    chrome.connections_.connect(window, "realize", G_CALLBACK(onWindowRealized), self);
    chrome.addEditKeys(window);
    if (gtk_widget_get_realized(GTK_WIDGET(window))) chrome.applyTaskbarHint(window);
    onWindowChanged(G_OBJECT(window), nullptr, self);
}

void GtkChrome::onWindowRemoved(GtkApplication*, GtkWindow* window, gpointer self) {
    auto& chrome = *static_cast<GtkChrome*>(self);
    chrome.connections_.disconnect(window);
    onWindowChanged(G_OBJECT(window), nullptr, self);
}

// GTK tells one window's loss before the other's gain: the answer waits for
// the loop, so a move between two of our windows is no change.
void GtkChrome::onWindowChanged(GObject*, GParamSpec*, gpointer self) {
    auto& chrome = *static_cast<GtkChrome*>(self);
    if (chrome.recomputeActivePosted_) return;
    chrome.recomputeActivePosted_ = true;
    chrome.postOnLoop([](GtkChrome& posted) { posted.recomputeActive(); });
}

void GtkChrome::onWindowRealized(GtkWidget* window, gpointer self) {
    static_cast<GtkChrome*>(self)->applyTaskbarHint(GTK_WINDOW(window));
}

void GtkChrome::onThemeChanged(GObject*, GParamSpec*, gpointer self) {
    static_cast<GtkChrome*>(self)->postOnLoop([](GtkChrome& chrome) { chrome.recomputeAppearance(); });
}

void GtkChrome::onMenuActionActivated(GSimpleAction* action, GVariant*, gpointer self) {
    const auto menuAction = menuActionNamed(g_action_get_name(G_ACTION(action)));
    if (!menuAction) return;
    static_cast<GtkChrome*>(self)->postOnLoop([action = *menuAction](GtkChrome& chrome) { chrome.perform(action); });
}

}  // namespace murmo
