#include "platform/linux/gtk/GtkApplicationInstance.h"

#include <vector>

namespace murmo {
namespace {

constexpr std::string_view kErrorDomain = "local.murmo.application-instance";

void keepUntilExit(glib::Object<GtkApplication> application) {
    // Reachable to the end, so never disposed (and never reported as lost).
    static auto* const kept = new std::vector<glib::Object<GtkApplication>>();
    kept->push_back(std::move(application));
}

}  // namespace

GtkApplicationInstance::~GtkApplicationInstance() {
    if (application_) keepUntilExit(std::move(application_));
}

Result<std::unique_ptr<GtkApplicationInstance>> GtkApplicationInstance::registerInSession(
    const std::string& applicationID) {
    if (!g_application_id_is_valid(applicationID.c_str())) {
        return fail(Error(std::string(kErrorDomain), 1, "not a valid application identifier: " + applicationID));
    }
    glib::Object<GtkApplication> application(gtk_application_new(applicationID.c_str(), G_APPLICATION_DEFAULT_FLAGS));
    GError* raw = nullptr;
    if (!g_application_register(G_APPLICATION(application.get()), nullptr, &raw)) {
        const glib::Error error(raw);
        return fail(Error(std::string(kErrorDomain), 2,
                          std::string("cannot register the application: ") + (error ? error->message : "unknown")));
    }
    if (g_application_get_is_remote(G_APPLICATION(application.get()))) {
        g_application_activate(G_APPLICATION(application.get()));
        // The activation is a message on the bus: it must leave before the
        // process does.
        if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(application.get()))) {
            g_dbus_connection_flush_sync(bus, nullptr, nullptr);
        }
        return std::unique_ptr<GtkApplicationInstance>(
            new GtkApplicationInstance(std::move(application), ApplicationInstanceRole::handedOver));
    }
    const bool onTheBus = g_application_get_dbus_connection(G_APPLICATION(application.get())) != nullptr;
    return std::unique_ptr<GtkApplicationInstance>(
        new GtkApplicationInstance(std::move(application), onTheBus ? ApplicationInstanceRole::primary
                                                                    : ApplicationInstanceRole::withoutSessionBus));
}

}  // namespace murmo
