#pragma once

// Signal handlers connected to GObjects that may outlive their connector (or
// die first): each is disconnected when this goes, unless its object was
// finalised already (watched weakly). Main thread only.

#include <glib-object.h>

#include <memory>
#include <vector>

namespace murmo {

class GtkSignalConnections {
public:
    GtkSignalConnections() = default;
    ~GtkSignalConnections() { disconnectAll(); }
    GtkSignalConnections(const GtkSignalConnections&) = delete;
    GtkSignalConnections& operator=(const GtkSignalConnections&) = delete;

    void connect(gpointer object, const char* signal, GCallback handler, gpointer data);
    // Every handler on `object`, now (a window leaving the application).
    void disconnect(gpointer object);
    void disconnectAll();

private:
    struct Connection {
        // Cleared by GLib when the object is finalised.
        GObject* object = nullptr;
        gulong id = 0;
    };
    void release(Connection& connection);

    // Held by pointer: GLib keeps the address of each one's object field.
    std::vector<std::unique_ptr<Connection>> connections_;
};

}  // namespace murmo
