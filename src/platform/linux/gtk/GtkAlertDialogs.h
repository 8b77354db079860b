#pragma once

// Alert dialogs on GTK, free-standing or as sheets on a window: the one
// place that turns an AlertRequest into a GtkMessageDialog and its answer
// into an AlertResponse, for the Alerts port (GtkAlerts) and the window
// backend's beginSheet alike.
//
// Each dialog shows the request's buttons in order (response 1000 + index),
// Return choosing the first and the first drawn as destructive when marked
// so; each button's accessible name is its title. Escape and the window
// manager's close choose the request's cancel button, or do nothing when it
// has none: a dialog only ever ends in one of its buttons. The completion
// runs once, posted on the loop after the dialog is gone, never inside the
// user's action.
//
// A sheet is modal to its parent window and destroyed with it; its completion
// is then dropped uncalled. Destroying this object closes every dialog it
// still shows and drops their completions, posted ones included. Main thread
// only, with GTK initialised (GtkDisplay).

#include <cstddef>
#include <list>
#include <memory>
#include <optional>

#include "platform/Alert.h"
#include "runtime/MainLoop.h"

using GtkWindow = struct _GtkWindow;

namespace murmo {

class GtkAlertDialogs {
public:
    explicit GtkAlertDialogs(MainLoop& loop);
    ~GtkAlertDialogs();
    GtkAlertDialogs(const GtkAlertDialogs&) = delete;
    GtkAlertDialogs& operator=(const GtkAlertDialogs&) = delete;

    // Shows the alert and returns at once. `parent` null: a free-standing
    // modal alert; otherwise a sheet on that window.
    void present(const AlertRequest& request, GtkWindow* parent, AlertCompletion completion);

    // How many dialogs are showing.
    std::size_t openCount() const { return open_.size(); }

private:
    struct OpenDialog;

    static void onResponse(GtkWindow* dialog, int response, OpenDialog* open);
    static int onCloseRequest(GtkWindow* dialog, OpenDialog* open);
    static void onDestroy(GtkWindow* dialog, OpenDialog* open);

    void answer(OpenDialog& open, std::size_t button);
    // Takes the dialog out of our hands: its signals no longer reach us.
    std::unique_ptr<OpenDialog> release(OpenDialog& open);

    MainLoop& loop_;
    std::list<std::unique_ptr<OpenDialog>> open_;
    // Posted completions run only while this lives.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace murmo
