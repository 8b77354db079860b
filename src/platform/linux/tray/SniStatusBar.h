#pragma once

// The desktop's tray, reached over the session bus: available while an
// org.kde.StatusNotifierWatcher owns its name, with a notice on the loop each
// time that changes. Each item gets a connection and a bus name of its own
// (org.kde.StatusNotifierItem-<pid>-<n>), so several can be exported at the
// usual paths. Destroying the bar detaches the items still alive: they stay
// valid objects but leave the bus. Main loop only.

#include <gio/gio.h>

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "platform/Bundle.h"
#include "platform/StatusItem.h"
#include "platform/linux/tray/TrayIconLoader.h"
#include "runtime/MainLoop.h"
#include "runtime/ObserverList.h"
#include "runtime/glib/GLibHandles.h"

namespace murmo {

class SniStatusItem;

class SniStatusBar final : public StatusBar {
public:
    // Connects to the session bus at `busAddress`; the reason when it cannot.
    static std::expected<std::unique_ptr<SniStatusBar>, std::string> connect(
        MainLoop& loop, std::string busAddress, std::shared_ptr<const TrayIconLoader> icons);
    // The session bus of the environment.
    static std::expected<std::unique_ptr<SniStatusBar>, std::string> connectSessionBus(
        MainLoop& loop, std::shared_ptr<const TrayIconLoader> icons);
    ~SniStatusBar() override;
    SniStatusBar(const SniStatusBar&) = delete;
    SniStatusBar& operator=(const SniStatusBar&) = delete;

    std::unique_ptr<StatusItem> makeSquareStatusItem() override;
    bool isAvailable() const override { return available_; }
    ObserverHandle observeAvailability(std::function<void(bool)> onChange) override;

private:
    using LiveItems = std::vector<SniStatusItem*>;

    SniStatusBar(MainLoop& loop, std::string busAddress, glib::Object<GDBusConnection> connection,
                 std::shared_ptr<const TrayIconLoader> icons);
    static void onWatcherAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer self);
    static void onWatcherVanished(GDBusConnection*, const gchar*, gpointer self);
    void changeAvailability(bool available);

    MainLoop& loop_;
    std::string busAddress_;
    glib::Object<GDBusConnection> connection_;
    std::shared_ptr<const TrayIconLoader> icons_;
    guint watcherWatchID_ = 0;
    bool available_ = false;
    ObserverList<bool> observers_;
    unsigned nextItemNumber_ = 1;
    std::shared_ptr<LiveItems> liveItems_ = std::make_shared<LiveItems>();
};

// A connection of its own to the message bus at `address`; null when it
// cannot be made (`error` then says why).
glib::Object<GDBusConnection> connectToBus(const std::string& address, std::string& error);

}  // namespace murmo
