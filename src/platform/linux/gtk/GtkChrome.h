#pragma once

// The application object on GTK 4 (X11): a registered GtkApplication whose
// windows are ours. Main thread only; every notice runs on the main loop,
// never inside the call or the GTK signal that caused it.
//
// - Active: the application is active while one of its windows is
//   (`is-active`); changes are gathered on the loop and told once per real
//   change, so a focus moving between two of our windows tells nothing: it
//   resigns only when none of them has been active for 100 ms.
// - Appearance: dark while the GTK theme is a dark one (its name ends in
//   "-dark", or GTK_THEME names ":dark") or the user's settings prefer dark;
//   a window told to look dark or light changes GTK's preference for the
//   whole application, so the preference is read once, before any window.
// - Activation policy: there is no Dock; "accessory" keeps our windows off the
//   taskbar and pager (X11 hints) while a tray shows our item, "regular" puts
//   them back. Without a tray the windows stay on the taskbar whatever the
//   policy: it is then the only way back to them. Refused off X11.
// - Reopen: a second launch of the program activates this one (GApplication
//   uniqueness); `hasVisibleWindows` is whether one of our windows shows.
// - Locale changes have no source on Linux (the locale comes from the
//   environment at start): their observers are kept and never told.
// - Main menu: GActions under "app." with accelerators and a menu bar that
//   our application windows show (GtkMenuModel.h). Application commands go
//   to `onMenuAction`; the Edit commands go to the focused widget of the
//   active window (its clipboard, selection and undo actions), unless an
//   editing target set here takes them first (the dashboard's web view).
//   The Edit keys are no application accelerators, which GTK runs before
//   the focused widget sees the key: each window handles them after its
//   focused widget let them pass, so a web page's own key handling (its
//   undo stack, say) and WebKit's editing come first, and a key is handled
//   once, by the widget or by the menu's command.
// - Terminate: the shared handshake (platform/TerminateHandshake.h); the run
//   loop ends only on "now", through `endRunLoop`.

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/Chrome.h"
#include "platform/TerminateHandshake.h"
#include "platform/linux/gtk/GtkMenuModel.h"
#include "platform/linux/gtk/GtkSignalConnections.h"
#include "runtime/MainLoop.h"
#include "runtime/ObserverList.h"
#include "runtime/glib/GLibHandles.h"

namespace murmo {

class GtkChrome final : public Chrome {
public:
    // Answers true when it performed the Edit command itself.
    using EditingTarget = std::function<bool(MenuAction)>;

    // `application` is registered; GTK is initialised on X11.
    GtkChrome(MainLoop& loop, GtkApplication* application, std::function<void()> endRunLoop);
    ~GtkChrome() override;
    GtkChrome(const GtkChrome&) = delete;
    GtkChrome& operator=(const GtkChrome&) = delete;

    bool setActivationPolicy(ActivationPolicy policy) override;
    bool effectiveAppearanceIsDark() const override;
    ObserverHandle observeLocaleChanges(std::function<void()> onChange) override;
    ObserverHandle observeAppearanceChanges(std::function<void()> onChange) override;
    void activate() override;
    bool isActive() const override { return active_; }
    ObserverHandle observeActiveChanges(std::function<void(bool)> onChange) override;
    void setApplicationHandlers(ApplicationHandlers handlers) override { handlers_ = std::move(handlers); }
    void setMainMenu(Menu menu) override;
    void terminate() override { termination_.terminate(handlers_); }
    void replyToShouldTerminate(bool shouldTerminate) override { termination_.reply(handlers_, shouldTerminate); }

    void setEditingTarget(EditingTarget target) { editingTarget_ = std::move(target); }
    // Whether a tray shows our status item (none until told).
    void setTrayShown(bool shown);
    GtkApplication* application() const { return application_.get(); }

private:
    static void onActivateSignal(GApplication* application, gpointer self);
    static void onWindowAdded(GtkApplication* application, GtkWindow* window, gpointer self);
    static void onWindowRemoved(GtkApplication* application, GtkWindow* window, gpointer self);
    static void onWindowChanged(GObject* window, GParamSpec* property, gpointer self);
    static void onWindowRealized(GtkWidget* window, gpointer self);
    static void onThemeChanged(GObject* settings, GParamSpec* property, gpointer self);
    static void onMenuActionActivated(GSimpleAction* action, GVariant* parameter, gpointer self);

    void postOnLoop(std::function<void(GtkChrome&)> step);
    void recomputeActive();
    void recomputeAppearance();
    bool anyWindow(gboolean (*test)(GtkWindow*)) const;
    void applyTaskbarHints() const;
    void applyTaskbarHint(GtkWindow* window) const;
    void perform(MenuAction action);
    void sendToFocus(MenuAction action);
    void syncActions(const std::vector<GtkMenuActionState>& actions);
    void addEditKeys(GtkWindow* window);

    MainLoop& loop_;
    glib::Object<GtkApplication> application_;
    TerminateHandshake termination_;
    ApplicationHandlers handlers_;
    EditingTarget editingTarget_;
    ObserverList<> localeObservers_;
    ObserverList<> appearanceObservers_;
    ObserverList<bool> activeObservers_;
    bool active_ = false;
    bool dark_ = false;
    bool userPrefersDark_ = false;
    bool recomputeActivePosted_ = false;
    Timer resignTimer_;
    ActivationPolicy policy_ = ActivationPolicy::regular;
    bool trayShown_ = false;
    std::vector<std::string> actionNames_;
    // The Edit keys of the current menu (GtkShortcut), which every window's
    // bubble-phase controller reads.
    glib::Object<GListStore> editShortcuts_{g_list_store_new(GTK_TYPE_SHORTCUT)};
    GtkSignalConnections connections_;
    // Posted steps hold it weakly: a step left on the loop after the chrome
    // went does nothing.
    std::shared_ptr<GtkChrome*> self_;
};

}  // namespace murmo
