#include "platform/linux/atspi/AtspiBus.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <utility>

#include "platform/linux/atspi/AtspiBatch.h"
#include "platform/linux/atspi/AtspiErrors.h"

namespace murmo {

namespace {

constexpr char kBusDaemon[] = "org.freedesktop.DBus";
constexpr char kBusDaemonPath[] = "/org/freedesktop/DBus";

using atspi_handles::Error;
using atspi_handles::Object;
using atspi_handles::Variant;

// A question about the accessibility bus's address that no caller waits
// for: the bus's on-demand start has this long to answer it.
constexpr int kLateAddressTimeoutMilliseconds = 60000;
// Connecting to the accessibility bus once it has answered.
constexpr AXMessagingTimeout kLateConnectSeconds = 2.0f;

// A connection of our own to the session bus (the shared session connection
// would end the process when the session bus goes away).
Object<GDBusConnection> privateSessionConnection() {
    GError* raw = nullptr;
    const atspi_handles::String sessionAddress(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    Error error(raw);
    if (!sessionAddress) return nullptr;
    raw = nullptr;
    Object<GDBusConnection> session(g_dbus_connection_new_for_address_sync(
        sessionAddress.get(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &raw));
    error.reset(raw);
    return session;
}

// The address in a GetAddress reply; empty without one.
std::string addressIn(GVariant* reply) {
    const char* address = nullptr;
    if (reply) g_variant_get(reply, "(&s)", &address);
    return address ? address : "";
}

}  // namespace

AtspiDeadline AtspiDeadline::after(AXMessagingTimeout seconds) {
    const auto now = std::chrono::steady_clock::now();
    if (!(seconds > 0.0f) || !std::isfinite(seconds)) {
        return AtspiDeadline(seconds > 0.0f ? now + std::chrono::hours(24) : now);
    }
    return AtspiDeadline(now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                   std::chrono::duration<double>(static_cast<double>(seconds))));
}

int AtspiDeadline::messageTimeoutMilliseconds() const {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(at_ - std::chrono::steady_clock::now()).count();
    if (left <= 0) return 0;
    return static_cast<int>(std::clamp<long long>(left, 1, G_MAXINT));
}

AtspiBus::~AtspiBus() {
    // An unwatched name calls nothing any more, even with its messages still queued.
    if (presenceWatch_ != 0) g_bus_unwatch_name(presenceWatch_);
    g_cancellable_cancel(lateAddressCancellable_.get());
    if (connection_ && nameSubscription_ != 0)
        g_dbus_connection_signal_unsubscribe(connection_.get(), nameSubscription_);
}

void AtspiBus::watchPresence(std::function<void()> onChange) {
    if (presenceWatch_ != 0) g_bus_unwatch_name(std::exchange(presenceWatch_, 0U));
    onPresenceChange_ = std::move(onChange);
    if (!presenceSession_) presenceSession_ = privateSessionConnection();
    if (!presenceSession_) return;
    presenceWatch_ =
        g_bus_watch_name_on_connection(presenceSession_.get(), "org.a11y.Bus", G_BUS_NAME_WATCHER_FLAGS_NONE,
                                       &AtspiBus::onLauncherAppeared, &AtspiBus::onLauncherVanished, this, nullptr);
}

void AtspiBus::onLauncherAppeared(GDBusConnection*, const char*, const char*, gpointer self) {
    auto& bus = *static_cast<AtspiBus*>(self);
    if (bus.onPresenceChange_) bus.onPresenceChange_();
}

void AtspiBus::onLauncherVanished(GDBusConnection*, const char*, gpointer self) {
    auto& bus = *static_cast<AtspiBus*>(self);
    if (bus.onPresenceChange_) bus.onPresenceChange_();
}

bool AtspiBus::isConnected() const { return connection_ && !g_dbus_connection_is_closed(connection_.get()); }

bool AtspiBus::ensureConnected(const AtspiDeadline& deadline) {
    if (isConnected()) return true;
    if (connection_) {
        if (nameSubscription_ != 0) g_dbus_connection_signal_unsubscribe(connection_.get(), nameSubscription_);
        nameSubscription_ = 0;
        connection_.reset();
        processes_.clear();
    }
    return connect(deadline);
}

// The address question that outlives the call which asked it. It holds the
// session connection it was sent on and its own reference to the bus's
// cancellable, so an answer arriving after the bus is gone touches nothing
// of it.
struct AtspiBus::LateAddressQuestion {
    AtspiBus* bus;
    Object<GCancellable> cancellable;
    Object<GDBusConnection> session;
};

std::string AtspiBus::accessibilityBusAddress(const AtspiDeadline& deadline) {
    if (const char* fromEnvironment = std::getenv("AT_SPI_BUS_ADDRESS"); fromEnvironment && *fromEnvironment) {
        return fromEnvironment;
    }
    if (!lateAddress_.empty()) return std::exchange(lateAddress_, std::string());
    const auto session = privateSessionConnection();
    if (!session) return {};
    const int timeout = deadline.messageTimeoutMilliseconds();
    if (timeout == 0) {
        askForAddressLater(session.get());
        return {};
    }
    GError* raw = nullptr;
    Variant reply(g_dbus_connection_call_sync(session.get(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                              "GetAddress", nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE,
                                              timeout, nullptr, &raw));
    const Error error(raw);
    if (!reply && (deadline.passed() || g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT))) {
        // Still starting: not an answer yet.
        askForAddressLater(session.get());
        return {};
    }
    g_dbus_connection_close_sync(session.get(), nullptr, nullptr);
    return addressIn(reply.get());
}

void AtspiBus::askForAddressLater(GDBusConnection* session) {
    if (lateAddressAsked_) return;
    lateAddressAsked_ = true;
    auto* question = new LateAddressQuestion{
        this, Object<GCancellable>(static_cast<GCancellable*>(g_object_ref(lateAddressCancellable_.get()))),
        Object<GDBusConnection>(static_cast<GDBusConnection*>(g_object_ref(session)))};
    g_dbus_connection_call(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
                           G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, kLateAddressTimeoutMilliseconds,
                           question->cancellable.get(), &AtspiBus::onLateAddress, question);
}

void AtspiBus::onLateAddress(GObject* source, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<LateAddressQuestion> question(static_cast<LateAddressQuestion*>(data));
    GError* raw = nullptr;
    const Variant reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
    const Error error(raw);
    g_dbus_connection_close(question->session.get(), nullptr, nullptr, nullptr);
    if (g_cancellable_is_cancelled(question->cancellable.get())) return;
    auto& bus = *question->bus;
    bus.lateAddressAsked_ = false;
    auto address = addressIn(reply.get());
    // No answer at all: the next call asks again.
    if (address.empty()) return;
    if (bus.connection_ && !g_dbus_connection_is_closed(bus.connection_.get())) return;
    bus.lateAddress_ = std::move(address);
    bus.ensureConnected(AtspiDeadline::after(kLateConnectSeconds));
}

bool AtspiBus::connect(const AtspiDeadline& deadline) {
    const auto address = accessibilityBusAddress(deadline);
    if (address.empty()) return false;
    GError* raw = nullptr;
    connection_.reset(g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &raw));
    Error error(raw);
    if (!connection_) return false;
    g_dbus_connection_set_exit_on_close(connection_.get(), FALSE);
    subscribeNameChanges();
    if (connectionHandler_) connectionHandler_(connection_.get());
    return true;
}

void AtspiBus::subscribeNameChanges() {
    nameSubscription_ = g_dbus_connection_signal_subscribe(
        connection_.get(), kBusDaemon, kBusDaemon, "NameOwnerChanged", kBusDaemonPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &AtspiBus::onNameOwnerChanged, this, nullptr);
}

void AtspiBus::onNameOwnerChanged(GDBusConnection*, const char*, const char*, const char*, const char*,
                                  GVariant* parameters, gpointer self) {
    const char* name = nullptr;
    const char* oldOwner = nullptr;
    const char* newOwner = nullptr;
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) return;
    g_variant_get(parameters, "(&s&s&s)", &name, &oldOwner, &newOwner);
    // A unique name never comes back once its connection left.
    if (*newOwner == '\0') static_cast<AtspiBus*>(self)->processes_.erase(name);
}

AtspiReply AtspiBus::call(const AtspiObjectPath& object, const char* interface, const char* method,
                          GVariant* parameters, const char* replyType, const AtspiDeadline& deadline) {
    const auto ownedParameters = atspi_handles::adoptVariant(parameters);
    if (batch_) {
        if (const auto* reply = batch_->find(atspiMessageKey(object, interface, method, ownedParameters.get()))) {
            return copyOf(*reply);
        }
    }
    if (!ensureConnected(deadline)) {
        return {deadline.passed() ? axerror::cannotComplete : axerror::apiDisabled, nullptr, {}};
    }
    const int timeout = deadline.messageTimeoutMilliseconds();
    if (timeout == 0) return {axerror::cannotComplete, nullptr, {}};
    GError* raw = nullptr;
    Variant body(g_dbus_connection_call_sync(
        connection_.get(), object.busName.c_str(), object.path.c_str(), interface, method, ownedParameters.get(),
        replyType ? G_VARIANT_TYPE(replyType) : nullptr, G_DBUS_CALL_FLAGS_NONE, timeout, nullptr, &raw));
    const Error error(raw);
    return atspiReplyOf(std::move(body), error.get(), deadline);
}

AtspiBus::Batch::Batch(AtspiBus& bus) : bus_(bus), replies_(std::make_unique<AtspiBatchReplies>()) {
    // A batch opened inside another adds to the outer one: its own replies
    // would hide the outer one's.
    if (!bus_.batch_) bus_.batch_ = replies_.get();
}

AtspiBus::Batch::~Batch() {
    if (bus_.batch_ == replies_.get()) bus_.batch_ = nullptr;
}

void AtspiBus::Batch::send(std::vector<AtspiMessage> messages, const AtspiDeadline& deadline, AtspiLateReply late) {
    if (!bus_.batch_ || !bus_.ensureConnected(deadline)) return;
    bus_.batch_->send(bus_.connection_.get(), std::move(messages), deadline, late);
}

std::optional<AtspiReply> AtspiBus::Batch::replyTo(const AtspiMessage& message) const {
    if (!bus_.batch_) return std::nullopt;
    const auto* reply = bus_.batch_->find(atspiMessageKey(message));
    if (!reply) return std::nullopt;
    return copyOf(*reply);
}

void AtspiBus::Batch::answer(const AtspiMessage& message, const AtspiReply& reply) {
    if (bus_.batch_) bus_.batch_->keep(atspiMessageKey(message), copyOf(reply));
}

AtspiReply AtspiBus::property(const AtspiObjectPath& object, const char* interface, const char* name,
                              const AtspiDeadline& deadline) {
    auto reply =
        call(object, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", interface, name), "(v)", deadline);
    if (!reply.ok()) {
        if (reply.errorName == "org.freedesktop.DBus.Error.InvalidArgs") reply.error = axerror::attributeUnsupported;
        return reply;
    }
    GVariant* value = nullptr;
    g_variant_get(reply.body.get(), "(v)", &value);
    return {axerror::success, Variant(value), {}};
}

AXResult<std::int32_t> AtspiBus::processOf(const std::string& busName, const AtspiDeadline& deadline) {
    if (auto known = knownProcessOf(busName)) return {axerror::success, *known};
    auto reply = call(AtspiObjectPath{kBusDaemon, kBusDaemonPath}, kBusDaemon, "GetConnectionUnixProcessID",
                      g_variant_new("(s)", busName.c_str()), "(u)", deadline);
    if (!reply.ok()) return {reply.error, std::nullopt};
    guint32 pid = 0;
    g_variant_get(reply.body.get(), "(u)", &pid);
    if (pid == 0 || pid > static_cast<guint32>(G_MAXINT32)) return {axerror::failure, std::nullopt};
    processes_[busName] = static_cast<std::int32_t>(pid);
    return {axerror::success, static_cast<std::int32_t>(pid)};
}

std::optional<std::int32_t> AtspiBus::knownProcessOf(const std::string& busName) const {
    auto found = processes_.find(busName);
    if (found == processes_.end()) return std::nullopt;
    return found->second;
}

}  // namespace murmo
