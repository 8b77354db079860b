#include "platform/linux/gtk/GtkSignalConnections.h"

namespace murmo {

void GtkSignalConnections::connect(gpointer object, const char* signal, GCallback handler, gpointer data) {
    // Forget the connections of objects finalised meanwhile.
    std::erase_if(connections_, [](const std::unique_ptr<Connection>& connection) { return !connection->object; });
    auto connection = std::make_unique<Connection>(G_OBJECT(object), g_signal_connect(object, signal, handler, data));
    g_object_add_weak_pointer(connection->object, reinterpret_cast<gpointer*>(&connection->object));
    connections_.push_back(std::move(connection));
}

void GtkSignalConnections::disconnect(gpointer object) {
    std::erase_if(connections_, [&](const std::unique_ptr<Connection>& connection) {
        if (connection->object != object) return false;
        release(*connection);
        return true;
    });
}

void GtkSignalConnections::disconnectAll() {
    for (const auto& connection : connections_) release(*connection);
    connections_.clear();
}

void GtkSignalConnections::release(Connection& connection) {
    if (!connection.object) return;
    g_signal_handler_disconnect(connection.object, connection.id);
    g_object_remove_weak_pointer(connection.object, reinterpret_cast<gpointer*>(&connection.object));
    connection.object = nullptr;
}

}  // namespace murmo
