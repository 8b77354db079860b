#pragma once

// The status item's menu, served as com.canonical.dbusmenu at one object
// path of a D-Bus connection while the server lives. The layout is rebuilt
// from each model set that differs from the one before; its revision goes up
// and LayoutUpdated tells the tray host. AboutToShow of the root runs `aboutToShow` (the owner may set a new
// model there) and answers that the host should read the layout again. A
// click on an item with an action runs `choose` later on the loop, never
// inside the D-Bus call; other items do nothing. Main loop only.

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Menu.h"
#include "platform/linux/tray/DbusMenuLayout.h"
#include "runtime/MainLoop.h"
#include "runtime/glib/GLibHandles.h"

using MurmoTrayDbusmenu = struct _MurmoTrayDbusmenu;

namespace murmo {

class DbusMenuServer {
public:
    struct Handlers {
        std::function<void()> aboutToShow{};
        std::function<void(MenuAction)> choose{};
    };

    // Throws std::runtime_error when the path cannot be exported.
    DbusMenuServer(MainLoop& loop, GDBusConnection* connection, const std::string& objectPath);
    ~DbusMenuServer();
    DbusMenuServer(const DbusMenuServer&) = delete;
    DbusMenuServer& operator=(const DbusMenuServer&) = delete;

    void setMenu(const Menu& menu);
    void setHandlers(Handlers handlers) { handlers_ = std::move(handlers); }
    std::uint32_t revision() const { return revision_; }

private:
    static gboolean onGetLayout(MurmoTrayDbusmenu*, GDBusMethodInvocation*, gint parentId, gint depth,
                                const gchar* const* names, gpointer self);
    static gboolean onGetGroupProperties(MurmoTrayDbusmenu*, GDBusMethodInvocation*, GVariant* ids,
                                         const gchar* const* names, gpointer self);
    static gboolean onGetProperty(MurmoTrayDbusmenu*, GDBusMethodInvocation*, gint id, const gchar* name,
                                  gpointer self);
    static gboolean onEvent(MurmoTrayDbusmenu*, GDBusMethodInvocation*, gint id, const gchar* eventId, GVariant* data,
                            guint timestamp, gpointer self);
    static gboolean onEventGroup(MurmoTrayDbusmenu*, GDBusMethodInvocation*, GVariant* events, gpointer self);
    static gboolean onAboutToShow(MurmoTrayDbusmenu*, GDBusMethodInvocation*, gint id, gpointer self);
    static gboolean onAboutToShowGroup(MurmoTrayDbusmenu*, GDBusMethodInvocation*, GVariant* ids, gpointer self);

    // False for an unknown id.
    bool handleEvent(std::int32_t id, const std::string& eventId);
    void aboutToShowRoot();

    MainLoop& loop_;
    glib::Object<MurmoTrayDbusmenu> skeleton_;
    // The model last set; a set of an equal one changes nothing.
    std::optional<Menu> menu_;
    DbusMenuLayout layout_;
    std::uint32_t revision_ = 1;
    Handlers handlers_;
    // Held weakly by the clicks posted on the loop.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace murmo
