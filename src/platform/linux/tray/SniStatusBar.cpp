#include "platform/linux/tray/SniStatusBar.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

#include "platform/linux/tray/SniStatusItem.h"

namespace murmo {

namespace {

// The bar's own item: it leaves the bar's list of live items when it goes,
// unless the bar went first.
class ListedStatusItem final : public StatusItem {
public:
    ListedStatusItem(std::unique_ptr<SniStatusItem> item, std::weak_ptr<std::vector<SniStatusItem*>> list)
        : item_(std::move(item)), list_(std::move(list)) {}
    ~ListedStatusItem() override {
        if (auto list = list_.lock()) std::erase(*list, item_.get());
    }
    ListedStatusItem(const ListedStatusItem&) = delete;
    ListedStatusItem& operator=(const ListedStatusItem&) = delete;

    std::optional<std::size_t> setImage(const StatusItemImage& image) override { return item_->setImage(image); }
    void setAppearsDisabled(bool appearsDisabled) override { item_->setAppearsDisabled(appearsDisabled); }
    void setMenu(Menu menu) override { item_->setMenu(std::move(menu)); }
    void setHandlers(StatusItemHandlers handlers) override { item_->setHandlers(std::move(handlers)); }

private:
    std::unique_ptr<SniStatusItem> item_;
    std::weak_ptr<std::vector<SniStatusItem*>> list_;
};

}  // namespace

glib::Object<GDBusConnection> connectToBus(const std::string& address, std::string& error) {
    GError* rawError = nullptr;
    glib::Object<GDBusConnection> connection(g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &rawError));
    const glib::Error failure(rawError);
    if (!connection) error = failure ? failure->message : "cannot connect to the message bus";
    return connection;
}

std::expected<std::unique_ptr<SniStatusBar>, std::string> SniStatusBar::connect(
    MainLoop& loop, std::string busAddress, std::shared_ptr<const TrayIconLoader> icons) {
    std::string error;
    auto connection = connectToBus(busAddress, error);
    if (!connection) return std::unexpected("the session bus at " + busAddress + " cannot be reached (" + error + ")");
    return std::unique_ptr<SniStatusBar>(
        new SniStatusBar(loop, std::move(busAddress), std::move(connection), std::move(icons)));
}

std::expected<std::unique_ptr<SniStatusBar>, std::string> SniStatusBar::connectSessionBus(
    MainLoop& loop, std::shared_ptr<const TrayIconLoader> icons) {
    GError* rawError = nullptr;
    const glib::String address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &rawError));
    const glib::Error error(rawError);
    if (!address) return std::unexpected(std::string("no session bus (") + error->message + ")");
    return connect(loop, address.get(), std::move(icons));
}

SniStatusBar::SniStatusBar(MainLoop& loop, std::string busAddress, glib::Object<GDBusConnection> connection,
                           std::shared_ptr<const TrayIconLoader> icons)
    : loop_(loop), busAddress_(std::move(busAddress)), connection_(std::move(connection)), icons_(std::move(icons)) {
    watcherWatchID_ =
        g_bus_watch_name_on_connection(connection_.get(), kStatusNotifierWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                       onWatcherAppeared, onWatcherVanished, this, nullptr);
}

SniStatusBar::~SniStatusBar() {
    g_bus_unwatch_name(watcherWatchID_);
    for (auto* item : *liveItems_) item->detach();
    g_dbus_connection_close(connection_.get(), nullptr, nullptr, nullptr);
}

std::unique_ptr<StatusItem> SniStatusBar::makeSquareStatusItem() {
    std::string error;
    // Without a connection the item is still an item, shown nowhere.
    auto connection = connectToBus(busAddress_, error);
    auto busName = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(nextItemNumber_++);
    auto item = std::make_unique<SniStatusItem>(loop_, std::move(connection), std::move(busName), icons_);
    liveItems_->push_back(item.get());
    return std::make_unique<ListedStatusItem>(std::move(item), liveItems_);
}

ObserverHandle SniStatusBar::observeAvailability(std::function<void(bool)> onChange) {
    return observers_.add(std::move(onChange));
}

void SniStatusBar::changeAvailability(bool available) {
    if (available == available_) return;
    available_ = available;
    observers_.notify(available);
}

void SniStatusBar::onWatcherAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer self) {
    static_cast<SniStatusBar*>(self)->changeAvailability(true);
}

void SniStatusBar::onWatcherVanished(GDBusConnection*, const gchar*, gpointer self) {
    static_cast<SniStatusBar*>(self)->changeAvailability(false);
}

}  // namespace murmo
