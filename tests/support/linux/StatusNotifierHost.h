#pragma once

// The tray host a status item meets on the test session's bus (or a bus the
// test gives): it owns org.kde.StatusNotifierWatcher (nothing else on the
// test bus does) and
// records who registers, reads the items' properties and menus with calls of
// its own on a connection of its own, and records the signals an item sends.
// It runs on the loop the items run on: every wait pumps GLib's default main
// context until what it waits for arrives.

#include <gio/gio.h>
#include <glib.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/linux/tray/SniStatusBar.h"
#include "platform/linux/tray/SniStatusItem.h"
#include "platform/linux/tray/StatusNotifierDbus.h"
#include "runtime/glib/GLibHandles.h"
#include "support/linux/MainContextPump.h"

namespace murmo::testing {

inline std::string sessionBusAddress() {
    const glib::String address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!address) throw std::runtime_error("the test desktop has no session bus");
    return address.get();
}

struct ReceivedSignal {
    std::string sender;
    std::string member;
    glib::Variant parameters;
};

class StatusNotifierHost {
public:
    // On the test session's bus.
    StatusNotifierHost() : StatusNotifierHost(sessionBusAddress()) {}
    // On the bus at `busAddress`, for a program given a bus of the test's own.
    explicit StatusNotifierHost(const std::string& busAddress) {
        std::string error;
        connection_ = connectToBus(busAddress, error);
        if (!connection_) throw std::runtime_error(error);
        signalSubscription_ =
            g_dbus_connection_signal_subscribe(connection_.get(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                               G_DBUS_SIGNAL_FLAGS_NONE, onSignal, this, nullptr);
    }
    ~StatusNotifierHost() {
        stopWatcher();
        g_dbus_connection_signal_unsubscribe(connection_.get(), signalSubscription_);
        g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
    }
    StatusNotifierHost(const StatusNotifierHost&) = delete;
    StatusNotifierHost& operator=(const StatusNotifierHost&) = delete;

    // Serves the watcher and waits until the bus gives it the name.
    bool startWatcher() {
        watcher_.reset(murmo_tray_status_notifier_watcher_skeleton_new());
        g_signal_connect(watcher_.get(), "handle-register-status-notifier-item", G_CALLBACK(onRegister), this);
        if (!g_dbus_interface_skeleton_export(G_DBUS_INTERFACE_SKELETON(watcher_.get()), connection_.get(),
                                              "/StatusNotifierWatcher", nullptr))
            return false;
        watcherNameOwned_ = false;
        ownerID_ =
            g_bus_own_name_on_connection(connection_.get(), kStatusNotifierWatcherName, G_BUS_NAME_OWNER_FLAGS_NONE,
                                         onWatcherNameAcquired, nullptr, this, nullptr);
        return pumpUntil([&] { return watcherNameOwned_; });
    }

    // Gives the name up, as a tray that quits or crashes does.
    void stopWatcher() {
        if (ownerID_) g_bus_unown_name(std::exchange(ownerID_, 0));
        if (watcher_) {
            g_dbus_interface_skeleton_unexport(G_DBUS_INTERFACE_SKELETON(watcher_.get()));
            watcher_.reset();
        }
    }

    // Every registration, in order.
    const std::vector<std::string>& registrations() const { return registrations_; }

    // Calls `method` and waits for the answer; the error's message on failure.
    glib::Variant call(const std::string& busName, const std::string& path, const std::string& interface,
                       const std::string& method, GVariant* parameters, std::string* error = nullptr) {
        struct Reply {
            bool arrived = false;
            glib::Variant value;
            std::string error;
        } reply;
        g_dbus_connection_call(
            connection_.get(), busName.c_str(), path.c_str(), interface.c_str(), method.c_str(), parameters, nullptr,
            G_DBUS_CALL_FLAGS_NONE, 30'000, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto& reply = *static_cast<Reply*>(data);
                GError* rawError = nullptr;
                reply.value =
                    glib::adoptVariant(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &rawError));
                const glib::Error failure(rawError);
                if (failure) reply.error = failure->message;
                reply.arrived = true;
            },
            &reply);
        if (!pumpUntil([&] { return reply.arrived; }, std::chrono::seconds(40)))
            throw std::runtime_error(method + " never answered");
        if (error) *error = reply.error;
        return std::move(reply.value);
    }

    // "a{sv}" of the item's properties.
    glib::Variant itemProperties(const std::string& busName) {
        auto reply = call(busName, kStatusNotifierItemPath, "org.freedesktop.DBus.Properties", "GetAll",
                          g_variant_new("(s)", "org.kde.StatusNotifierItem"));
        if (!reply) return nullptr;
        return glib::Variant(g_variant_get_child_value(reply.get(), 0));
    }
    glib::Variant itemProperty(const std::string& busName, const char* name) {
        const auto properties = itemProperties(busName);
        if (!properties) return nullptr;
        return glib::Variant(g_variant_lookup_value(properties.get(), name, nullptr));
    }

    glib::Variant menuCall(const std::string& busName, const std::string& method, GVariant* parameters,
                           std::string* error = nullptr) {
        return call(busName, kStatusItemMenuPath, "com.canonical.dbusmenu", method, parameters, error);
    }

    bool nameHasOwner(const std::string& busName) {
        const auto reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                                g_variant_new("(s)", busName.c_str()));
        gboolean owned = FALSE;
        g_variant_get(reply.get(), "(b)", &owned);
        return owned;
    }

    // The signals `member` received so far, from any sender.
    std::vector<const ReceivedSignal*> signalsNamed(const std::string& member) const {
        std::vector<const ReceivedSignal*> found;
        for (const auto& signal : signals_) {
            if (signal.member == member) found.push_back(&signal);
        }
        return found;
    }

private:
    static gboolean onRegister(MurmoTrayStatusNotifierWatcher* watcher, GDBusMethodInvocation* invocation,
                               const gchar* service, gpointer self) {
        static_cast<StatusNotifierHost*>(self)->registrations_.emplace_back(service);
        murmo_tray_status_notifier_watcher_complete_register_status_notifier_item(watcher, invocation);
        return TRUE;
    }
    static void onWatcherNameAcquired(GDBusConnection*, const gchar*, gpointer self) {
        static_cast<StatusNotifierHost*>(self)->watcherNameOwned_ = true;
    }
    static void onSignal(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* member,
                         GVariant* parameters, gpointer self) {
        static_cast<StatusNotifierHost*>(self)->signals_.push_back(
            {sender ? sender : "", member, glib::Variant(g_variant_ref(parameters))});
    }

    glib::Object<GDBusConnection> connection_;
    glib::Object<MurmoTrayStatusNotifierWatcher> watcher_;
    guint ownerID_ = 0;
    guint signalSubscription_ = 0;
    bool watcherNameOwned_ = false;
    std::vector<std::string> registrations_;
    std::vector<ReceivedSignal> signals_;
};

}  // namespace murmo::testing
