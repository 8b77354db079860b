#pragma once

// The Alerts port on GTK: each alert a free-standing modal GtkMessageDialog
// (see GtkAlertDialogs for how it shows and answers). Destroying the backend
// closes the alerts still showing and drops their completions. Main thread
// only, with GTK initialised (GtkDisplay).

#include "platform/Alert.h"
#include "platform/linux/gtk/GtkAlertDialogs.h"
#include "runtime/MainLoop.h"

namespace murmo {

class GtkAlerts final : public Alerts {
public:
    explicit GtkAlerts(MainLoop& loop) : dialogs_(loop) {}

    void showAlert(const AlertRequest& request, AlertCompletion completion) override;

private:
    GtkAlertDialogs dialogs_;
};

}  // namespace murmo
