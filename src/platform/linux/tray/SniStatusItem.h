#pragma once

// A status item served as an org.kde.StatusNotifierItem on a D-Bus connection
// of its own: it owns the bus name it is given, exports the item at
// /StatusNotifierItem and its menu at /MenuBar (ItemIsMenu: a click opens the
// menu), and registers with org.kde.StatusNotifierWatcher each time a watcher
// appears, so a restarted tray finds it again. The image is published as
// pixmaps and, where it has one, a theme icon name with the folder to find it
// in (IconThemePath): a template image names its symbolic icon, which hosts
// recolour to their panel's text colour, while its pixmaps are drawn to read
// on any panel. Appearing disabled dims both (a dimmed name, or none, and
// half-strength pixmaps) and keeps the status Active. The accessibility
// description is the title and tool tip.
// Destroying or detaching the item unexports it, releases the name and
// closes the connection. Main loop only.

#include <gio/gio.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/StatusItem.h"
#include "platform/linux/tray/DbusMenuServer.h"
#include "platform/linux/tray/TrayIconLoader.h"
#include "runtime/MainLoop.h"
#include "runtime/glib/GLibHandles.h"

using MurmoTrayStatusNotifierItem = struct _MurmoTrayStatusNotifierItem;

namespace murmo {

inline constexpr const char* kStatusNotifierWatcherName = "org.kde.StatusNotifierWatcher";
inline constexpr const char* kStatusNotifierItemPath = "/StatusNotifierItem";
inline constexpr const char* kStatusItemMenuPath = "/MenuBar";

class SniStatusItem final : public StatusItem {
public:
    // Without a connection the item is shown nowhere but still answers which
    // image candidate loads.
    SniStatusItem(MainLoop& loop, glib::Object<GDBusConnection> connection, std::string busName,
                  std::shared_ptr<const TrayIconLoader> icons);
    ~SniStatusItem() override;
    SniStatusItem(const SniStatusItem&) = delete;
    SniStatusItem& operator=(const SniStatusItem&) = delete;

    std::optional<std::size_t> setImage(const StatusItemImage& image) override;
    void setAppearsDisabled(bool appearsDisabled) override;
    void setMenu(Menu menu) override;
    void setHandlers(StatusItemHandlers handlers) override;

    // Leaves the bus for good; the item then changes nothing anywhere.
    void detach();
    const std::string& busName() const { return busName_; }

private:
    static void onNameAcquired(GDBusConnection*, const gchar*, gpointer self);
    static void onWatcherAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer self);
    static void onWatcherVanished(GDBusConnection*, const gchar*, gpointer self);
    static gboolean onActivate(MurmoTrayStatusNotifierItem*, GDBusMethodInvocation*, gint, gint, gpointer);

    void exportItem();
    void registerWhenReady();
    void publishIcon();
    void publishTitle(const std::string& title);

    MainLoop& loop_;
    glib::Object<GDBusConnection> connection_;
    std::string busName_;
    std::shared_ptr<const TrayIconLoader> icons_;
    glib::Object<MurmoTrayStatusNotifierItem> skeleton_;
    std::unique_ptr<DbusMenuServer> menu_;
    StatusItemHandlers handlers_;
    std::optional<TrayIcon> icon_;
    bool appearsDisabled_ = false;
    std::string title_;
    guint nameOwnerID_ = 0;
    guint watcherWatchID_ = 0;
    bool nameOwned_ = false;
    bool watcherPresent_ = false;
};

}  // namespace murmo
