#include "platform/linux/tray/SniStatusItem.h"

#include <utility>

#include "platform/linux/tray/StatusNotifierDbus.h"

namespace murmo {

namespace {

glib::Variant toolTipVariant(const std::string& title) {
    return glib::adoptVariant(g_variant_new("(s@a(iiay)ss)", "", trayPixmapsVariant({}).get(), title.c_str(), ""));
}

}  // namespace

SniStatusItem::SniStatusItem(MainLoop& loop, glib::Object<GDBusConnection> connection, std::string busName,
                             std::shared_ptr<const TrayIconLoader> icons)
    : loop_(loop), connection_(std::move(connection)), busName_(std::move(busName)), icons_(std::move(icons)) {
    if (connection_) exportItem();
}

SniStatusItem::~SniStatusItem() { detach(); }

void SniStatusItem::exportItem() {
    skeleton_.reset(murmo_tray_status_notifier_item_skeleton_new());
    auto* item = skeleton_.get();
    murmo_tray_status_notifier_item_set_category(item, "ApplicationStatus");
    murmo_tray_status_notifier_item_set_id(item, g_get_prgname() ? g_get_prgname() : "murmo");
    murmo_tray_status_notifier_item_set_status(item, "Active");
    murmo_tray_status_notifier_item_set_item_is_menu(item, TRUE);
    murmo_tray_status_notifier_item_set_menu(item, kStatusItemMenuPath);
    const auto noPixmaps = trayPixmapsVariant({});
    murmo_tray_status_notifier_item_set_icon_pixmap(item, noPixmaps.get());
    murmo_tray_status_notifier_item_set_overlay_icon_pixmap(item, noPixmaps.get());
    murmo_tray_status_notifier_item_set_attention_icon_pixmap(item, noPixmaps.get());
    murmo_tray_status_notifier_item_set_tool_tip(item, toolTipVariant({}).get());
    // The tray opens the menu itself; the activation methods only answer.
    g_signal_connect(item, "handle-activate", G_CALLBACK(onActivate), nullptr);
    g_signal_connect(item, "handle-secondary-activate", G_CALLBACK(onActivate), nullptr);
    g_signal_connect(item, "handle-context-menu", G_CALLBACK(onActivate), nullptr);
    GError* rawError = nullptr;
    if (!g_dbus_interface_skeleton_export(G_DBUS_INTERFACE_SKELETON(item), connection_.get(), kStatusNotifierItemPath,
                                          &rawError)) {
        const glib::Error error(rawError);
        detach();
        return;
    }
    try {
        menu_ = std::make_unique<DbusMenuServer>(loop_, connection_.get(), kStatusItemMenuPath);
    } catch (const std::runtime_error&) {
        detach();
        return;
    }
    nameOwnerID_ = g_bus_own_name_on_connection(connection_.get(), busName_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                                onNameAcquired, nullptr, this, nullptr);
    watcherWatchID_ =
        g_bus_watch_name_on_connection(connection_.get(), kStatusNotifierWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                       onWatcherAppeared, onWatcherVanished, this, nullptr);
}

void SniStatusItem::detach() {
    if (watcherWatchID_) g_bus_unwatch_name(std::exchange(watcherWatchID_, 0));
    if (nameOwnerID_) g_bus_unown_name(std::exchange(nameOwnerID_, 0));
    menu_.reset();
    if (skeleton_) {
        g_dbus_interface_skeleton_unexport(G_DBUS_INTERFACE_SKELETON(skeleton_.get()));
        skeleton_.reset();
    }
    if (connection_) {
        // Queued after the name's release, so the release still goes out.
        g_dbus_connection_close(connection_.get(), nullptr, nullptr, nullptr);
        connection_.reset();
    }
    nameOwned_ = false;
    watcherPresent_ = false;
}

std::optional<std::size_t> SniStatusItem::setImage(const StatusItemImage& image) {
    icon_ = icons_ ? icons_->load(image.candidates, image.isTemplate) : std::nullopt;
    publishTitle(image.accessibilityDescription);
    publishIcon();
    if (!icon_) return std::nullopt;
    return icon_->candidate;
}

void SniStatusItem::setAppearsDisabled(bool appearsDisabled) {
    if (appearsDisabled == appearsDisabled_) return;
    appearsDisabled_ = appearsDisabled;
    publishIcon();
}

void SniStatusItem::setMenu(Menu menu) {
    if (menu_) menu_->setMenu(menu);
}

void SniStatusItem::setHandlers(StatusItemHandlers handlers) {
    handlers_ = std::move(handlers);
    if (!menu_) return;
    menu_->setHandlers({
        .aboutToShow =
            [this] {
                if (handlers_.menuWillOpen) handlers_.menuWillOpen();
            },
        .choose =
            [this](MenuAction action) {
                if (handlers_.onChoose) handlers_.onChoose(action);
            },
    });
}

void SniStatusItem::publishIcon() {
    if (!skeleton_) return;
    auto* item = skeleton_.get();
    std::vector<TrayPixmap> pixmaps;
    if (icon_) pixmaps = appearsDisabled_ ? dimmedTrayPixmaps(icon_->pixmaps) : icon_->pixmaps;
    // A tray prefers a theme name to pixmaps: a dimmed item without a dimmed
    // name shows pixmaps only.
    std::string iconName;
    if (icon_) iconName = appearsDisabled_ ? icon_->dimmedIconName : icon_->iconName;
    const std::string themePath = icon_ ? icon_->iconThemePath.string() : std::string();
    murmo_tray_status_notifier_item_set_icon_theme_path(item, themePath.c_str());
    murmo_tray_status_notifier_item_set_icon_name(item, iconName.c_str());
    murmo_tray_status_notifier_item_set_icon_pixmap(item, trayPixmapsVariant(pixmaps).get());
    murmo_tray_status_notifier_item_emit_new_icon(item);
}

void SniStatusItem::publishTitle(const std::string& title) {
    if (!skeleton_ || title == title_) return;
    title_ = title;
    murmo_tray_status_notifier_item_set_title(skeleton_.get(), title.c_str());
    murmo_tray_status_notifier_item_set_tool_tip(skeleton_.get(), toolTipVariant(title).get());
    murmo_tray_status_notifier_item_emit_new_title(skeleton_.get());
    murmo_tray_status_notifier_item_emit_new_tool_tip(skeleton_.get());
}

void SniStatusItem::registerWhenReady() {
    if (!nameOwned_ || !watcherPresent_) return;
    // Nothing to do when it fails: the next watcher to appear is asked again.
    g_dbus_connection_call(connection_.get(), kStatusNotifierWatcherName, "/StatusNotifierWatcher",
                           kStatusNotifierWatcherName, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", busName_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                           nullptr, nullptr);
}

void SniStatusItem::onNameAcquired(GDBusConnection*, const gchar*, gpointer self) {
    auto& item = *static_cast<SniStatusItem*>(self);
    item.nameOwned_ = true;
    item.registerWhenReady();
}

void SniStatusItem::onWatcherAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer self) {
    auto& item = *static_cast<SniStatusItem*>(self);
    item.watcherPresent_ = true;
    item.registerWhenReady();
}

void SniStatusItem::onWatcherVanished(GDBusConnection*, const gchar*, gpointer self) {
    static_cast<SniStatusItem*>(self)->watcherPresent_ = false;
}

gboolean SniStatusItem::onActivate(MurmoTrayStatusNotifierItem*, GDBusMethodInvocation* invocation, gint, gint,
                                   gpointer) {
    g_dbus_method_invocation_return_value(invocation, nullptr);
    return TRUE;
}

}  // namespace murmo
