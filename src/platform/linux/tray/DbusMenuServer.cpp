#include "platform/linux/tray/DbusMenuServer.h"

#include <stdexcept>
#include <vector>

#include "platform/linux/tray/DbusMenuDbus.h"

namespace murmo {

namespace {

std::vector<std::string> nameList(const gchar* const* names) {
    std::vector<std::string> list;
    for (auto name = names; name && *name; ++name) list.emplace_back(*name);
    return list;
}

void returnInvalidId(GDBusMethodInvocation* invocation, std::int32_t id) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "No menu item %d",
                                          static_cast<int>(id));
}

}  // namespace

DbusMenuServer::DbusMenuServer(MainLoop& loop, GDBusConnection* connection, const std::string& objectPath)
    : loop_(loop), skeleton_(murmo_tray_dbusmenu_skeleton_new()) {
    auto* skeleton = skeleton_.get();
    murmo_tray_dbusmenu_set_version(skeleton, 3);
    murmo_tray_dbusmenu_set_text_direction(skeleton, "ltr");
    murmo_tray_dbusmenu_set_status(skeleton, "normal");
    const gchar* noPaths[] = {nullptr};
    murmo_tray_dbusmenu_set_icon_theme_path(skeleton, noPaths);
    g_signal_connect(skeleton, "handle-get-layout", G_CALLBACK(onGetLayout), this);
    g_signal_connect(skeleton, "handle-get-group-properties", G_CALLBACK(onGetGroupProperties), this);
    g_signal_connect(skeleton, "handle-get-property", G_CALLBACK(onGetProperty), this);
    g_signal_connect(skeleton, "handle-event", G_CALLBACK(onEvent), this);
    g_signal_connect(skeleton, "handle-event-group", G_CALLBACK(onEventGroup), this);
    g_signal_connect(skeleton, "handle-about-to-show", G_CALLBACK(onAboutToShow), this);
    g_signal_connect(skeleton, "handle-about-to-show-group", G_CALLBACK(onAboutToShowGroup), this);
    GError* rawError = nullptr;
    if (!g_dbus_interface_skeleton_export(G_DBUS_INTERFACE_SKELETON(skeleton), connection, objectPath.c_str(),
                                          &rawError)) {
        const glib::Error error(rawError);
        g_signal_handlers_disconnect_by_data(skeleton, this);
        throw std::runtime_error("cannot serve the tray menu at " + objectPath + ": " + error->message);
    }
}

DbusMenuServer::~DbusMenuServer() {
    g_signal_handlers_disconnect_by_data(skeleton_.get(), this);
    g_dbus_interface_skeleton_unexport(G_DBUS_INTERFACE_SKELETON(skeleton_.get()));
}

void DbusMenuServer::setMenu(const Menu& menu) {
    // The shell sets its menu on every status change, most of which leave it
    // as it was; telling the tray host only of real changes keeps both idle.
    if (menu_ == menu) return;
    menu_ = menu;
    layout_ = DbusMenuLayout(menu);
    ++revision_;
    murmo_tray_dbusmenu_emit_layout_updated(skeleton_.get(), revision_, 0);
}

bool DbusMenuServer::handleEvent(std::int32_t id, const std::string& eventId) {
    if (!layout_.contains(id)) return false;
    if (eventId != "clicked") return true;
    const auto action = layout_.clickAction(id);
    if (!action) return true;
    loop_.post([this, alive = std::weak_ptr<bool>(alive_), action = *action] {
        if (alive.expired() || !handlers_.choose) return;
        handlers_.choose(action);
    });
    return true;
}

void DbusMenuServer::aboutToShowRoot() {
    if (handlers_.aboutToShow) handlers_.aboutToShow();
}

gboolean DbusMenuServer::onGetLayout(MurmoTrayDbusmenu* skeleton, GDBusMethodInvocation* invocation, gint parentId,
                                     gint depth, const gchar* const* names, gpointer self) {
    auto& server = *static_cast<DbusMenuServer*>(self);
    const auto layout = server.layout_.layout(parentId, depth, nameList(names));
    if (!layout) {
        returnInvalidId(invocation, parentId);
        return TRUE;
    }
    murmo_tray_dbusmenu_complete_get_layout(skeleton, invocation, server.revision_, layout.get());
    return TRUE;
}

gboolean DbusMenuServer::onGetGroupProperties(MurmoTrayDbusmenu* skeleton, GDBusMethodInvocation* invocation,
                                              GVariant* ids, const gchar* const* names, gpointer self) {
    auto& server = *static_cast<DbusMenuServer*>(self);
    const auto wanted = nameList(names);
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(ia{sv})"));
    GVariantIter iter;
    g_variant_iter_init(&iter, ids);
    gint32 id = 0;
    // Unknown ids are left out, as the interface asks.
    while (g_variant_iter_next(&iter, "i", &id)) {
        if (const auto properties = server.layout_.properties(id, wanted))
            g_variant_builder_add(&builder, "(i@a{sv})", id, properties.get());
    }
    murmo_tray_dbusmenu_complete_get_group_properties(skeleton, invocation, g_variant_builder_end(&builder));
    return TRUE;
}

gboolean DbusMenuServer::onGetProperty(MurmoTrayDbusmenu* skeleton, GDBusMethodInvocation* invocation, gint id,
                                       const gchar* name, gpointer self) {
    auto& server = *static_cast<DbusMenuServer*>(self);
    const auto value = server.layout_.property(id, name);
    if (!value) {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                              "Menu item %d has no property %s", id, name);
        return TRUE;
    }
    murmo_tray_dbusmenu_complete_get_property(skeleton, invocation, g_variant_new_variant(value.get()));
    return TRUE;
}

gboolean DbusMenuServer::onEvent(MurmoTrayDbusmenu* skeleton, GDBusMethodInvocation* invocation, gint id,
                                 const gchar* eventId, GVariant*, guint, gpointer self) {
    if (!static_cast<DbusMenuServer*>(self)->handleEvent(id, eventId)) {
        returnInvalidId(invocation, id);
        return TRUE;
    }
    murmo_tray_dbusmenu_complete_event(skeleton, invocation);
    return TRUE;
}

gboolean DbusMenuServer::onEventGroup(MurmoTrayDbusmenu* skeleton, GDBusMethodInvocation* invocation, GVariant* events,
                                      gpointer self) {
    auto& server = *static_cast<DbusMenuServer*>(self);
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    GVariantIter iter;
    g_variant_iter_init(&iter, events);
    gint32 id = 0;
    const gchar* eventId = nullptr;
    while (g_variant_iter_next(&iter, "(i&svu)", &id, &eventId, nullptr, nullptr)) {
        if (!server.handleEvent(id, eventId)) g_variant_builder_add(&errors, "i", id);
    }
    murmo_tray_dbusmenu_complete_event_group(skeleton, invocation, g_variant_builder_end(&errors));
    return TRUE;
}

gboolean DbusMenuServer::onAboutToShow(MurmoTrayDbusmenu* skeleton, GDBusMethodInvocation* invocation, gint id,
                                       gpointer self) {
    auto& server = *static_cast<DbusMenuServer*>(self);
    if (!server.layout_.contains(id)) {
        returnInvalidId(invocation, id);
        return TRUE;
    }
    // Answered first: the owner may drop the whole item while it refreshes.
    murmo_tray_dbusmenu_complete_about_to_show(skeleton, invocation, id == 0);
    if (id == 0) server.aboutToShowRoot();
    return TRUE;
}

gboolean DbusMenuServer::onAboutToShowGroup(MurmoTrayDbusmenu* skeleton, GDBusMethodInvocation* invocation,
                                            GVariant* ids, gpointer self) {
    auto& server = *static_cast<DbusMenuServer*>(self);
    GVariantBuilder updates;
    g_variant_builder_init(&updates, G_VARIANT_TYPE("ai"));
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    bool rootOpens = false;
    GVariantIter iter;
    g_variant_iter_init(&iter, ids);
    gint32 id = 0;
    while (g_variant_iter_next(&iter, "i", &id)) {
        if (!server.layout_.contains(id)) {
            g_variant_builder_add(&errors, "i", id);
        } else if (id == 0) {
            rootOpens = true;
            g_variant_builder_add(&updates, "i", id);
        }
    }
    murmo_tray_dbusmenu_complete_about_to_show_group(skeleton, invocation, g_variant_builder_end(&updates),
                                                     g_variant_builder_end(&errors));
    if (rootOpens) server.aboutToShowRoot();
    return TRUE;
}

}  // namespace murmo
