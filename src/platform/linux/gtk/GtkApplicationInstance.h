#pragma once

// The program's one instance in the user's session: a GtkApplication
// registered on the session bus under the bundle's identifier before anything
// else starts, so a second launch hands over to the first (which hears it as
// `activate`, the reopen) and starts no engine of its own. Without a session
// bus GApplication registers without one: the program then runs as one
// instance among possibly several, and says so. Main thread only; GTK is
// initialised first (GtkDisplay).

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "runtime/Error.h"
#include "runtime/glib/GLibHandles.h"

namespace murmo {

enum class ApplicationInstanceRole {
    // The first instance: it runs.
    primary,
    // Another instance runs already and was asked to show itself.
    handedOver,
    // No session bus: it runs without knowing of other instances.
    withoutSessionBus,
};

class GtkApplicationInstance {
public:
    // Registers `applicationID` ("local.murmo.dev"); a second instance asks
    // the first to activate before this returns. Fails for an identifier
    // GApplication refuses or a registration the bus refuses.
    static Result<std::unique_ptr<GtkApplicationInstance>> registerInSession(const std::string& applicationID);

    // The application object itself stays until the process ends: GApplication
    // leaves the bus only inside g_application_run, which this program never
    // calls (GLibLoop runs the context), and disposing it while registered
    // warns and leaves its objects exported all the same. The bus drops the
    // registration with the process.
    ~GtkApplicationInstance();
    GtkApplicationInstance(const GtkApplicationInstance&) = delete;
    GtkApplicationInstance& operator=(const GtkApplicationInstance&) = delete;

    ApplicationInstanceRole role() const { return role_; }
    GtkApplication* application() const { return application_.get(); }

private:
    GtkApplicationInstance(glib::Object<GtkApplication> application, ApplicationInstanceRole role)
        : application_(std::move(application)), role_(role) {}

    glib::Object<GtkApplication> application_;
    ApplicationInstanceRole role_;
};

}  // namespace murmo
