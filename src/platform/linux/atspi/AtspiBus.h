#pragma once

// The connection to the accessibility bus, and the one way this backend
// messages it: GDBus calls made synchronously from the main thread, each with
// its own time-out.
//
// Why GDBus and not libatspi: libatspi has one process-wide time-out, lifts it
// during an application's first 15 s, waits for replies by dispatching other
// bus traffic (its event callbacks then run inside our calls) and caches what
// it read. A GDBus call takes its time-out per call, never re-enters the
// caller and reads nothing from a cache, so a hung application costs exactly
// the time the caller allowed, whatever its age. Signals (the focus tracker's
// events) are dispatched on the main context of the thread that subscribed
// them: the application's main loop (GLibLoop, GLib's default context) pumps
// them; nothing here runs a thread of its own.

#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Accessibility.h"
#include "platform/linux/atspi/AtspiHandles.h"

namespace murmo {

// When a call (which may send several messages) must be answered by.
class AtspiDeadline {
public:
    // A time-out that is not positive leaves no time at all.
    static AtspiDeadline after(AXMessagingTimeout seconds);

    // What one message may wait: the time left, at least 1 ms; 0 once the
    // deadline has passed.
    int messageTimeoutMilliseconds() const;
    bool passed() const { return std::chrono::steady_clock::now() >= at_; }

private:
    explicit AtspiDeadline(std::chrono::steady_clock::time_point at) : at_(at) {}
    std::chrono::steady_clock::time_point at_;
};

// One accessible object on the bus.
struct AtspiObjectPath {
    std::string busName;
    std::string path;
    bool operator==(const AtspiObjectPath&) const = default;
};

// A reply: the error code, and the reply's body on success.
struct AtspiReply {
    AXError error = axerror::failure;
    atspi_handles::Variant body;
    // The peer's D-Bus error name when it answered with an error.
    std::string errorName;
    bool ok() const { return error == axerror::success && body; }
};

class AtspiBatchReplies;
struct AtspiMessage;

// What a batch keeps of a message that was not answered by its deadline: a
// time-out, as a synchronous call would return; or nothing, so that a later
// call sends the message again with its own time-out (for replies asked
// ahead of callers that may wait longer).
enum class AtspiLateReply { timeOut, askAgain };

class AtspiBus {
public:
    // Sends nothing: the bus is found on first use.
    AtspiBus() = default;
    ~AtspiBus();
    AtspiBus(const AtspiBus&) = delete;
    AtspiBus& operator=(const AtspiBus&) = delete;

    // Connects unless connected (asking the session bus for the accessibility
    // bus's address; $AT_SPI_BUS_ADDRESS wins when set). False when it cannot
    // be reached. A closed connection is replaced.
    //
    // The session bus starts the accessibility bus on demand, which can take
    // longer than a call may wait (at login, on a busy machine). A question
    // that ran out of time is not a refusal: it is asked again, without a
    // caller waiting, and the connection is made (and the handler told) on
    // the main loop as soon as the answer comes, so the focus is followed
    // from then on and the next call finds the bus.
    bool ensureConnected(const AtspiDeadline& deadline);
    // Whether a connection is open now; sends nothing and connects nothing.
    bool isConnected() const;
    // Calls `onChange` on the main loop each time the accessibility bus's
    // launcher appears on the session bus or leaves it (once as the watch
    // starts, with what it finds). Sends nothing but the watch itself; a
    // second call replaces the first. Nothing happens when the session bus
    // cannot be reached.
    void watchPresence(std::function<void()> onChange);
    // Called with each new connection (the focus tracker subscribes on it).
    using ConnectionHandler = std::function<void(GDBusConnection*)>;
    void setConnectionHandler(ConnectionHandler handler) { connectionHandler_ = std::move(handler); }

    // Calls a method. `parameters` (floating or null) is consumed. Fails with
    // apiDisabled when the bus is unreachable, cannotComplete when the
    // deadline passed before or during the call.
    AtspiReply call(const AtspiObjectPath& object, const char* interface, const char* method, GVariant* parameters,
                    const char* replyType, const AtspiDeadline& deadline);
    // Reads a property; the body is the property's value, unboxed. A missing
    // interface (which the properties interface reports as invalid
    // arguments) is attributeUnsupported.
    AtspiReply property(const AtspiObjectPath& object, const char* interface, const char* name,
                        const AtspiDeadline& deadline);

    // While a batch is open, a call whose message the batch sent is answered
    // with the batch's reply (the same for every caller that asks it), without
    // a message of its own. Other calls go out as usual. A batch opened while
    // another is open sends into the outer one, whose replies last until the
    // outer one closes.
    class Batch {
    public:
        explicit Batch(AtspiBus& bus);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
        // Sends the messages together (nothing when the bus is unreachable:
        // the calls then fail as they would alone).
        void send(std::vector<AtspiMessage> messages, const AtspiDeadline& deadline,
                  AtspiLateReply late = AtspiLateReply::timeOut);
        // The reply the open batch holds for `message`, sending nothing; none
        // when it holds none.
        std::optional<AtspiReply> replyTo(const AtspiMessage& message) const;
        // Answers `message` with `reply` from now on, as if it had been sent
        // and answered so: for a reply known to be the one it would get.
        void answer(const AtspiMessage& message, const AtspiReply& reply);

    private:
        AtspiBus& bus_;
        std::unique_ptr<AtspiBatchReplies> replies_;
    };

    // The process behind a bus name, asked of the bus daemon (never of the
    // peer) and remembered while the name is on the bus.
    AXResult<std::int32_t> processOf(const std::string& busName, const AtspiDeadline& deadline);
    // The remembered process of a bus name, sending nothing.
    std::optional<std::int32_t> knownProcessOf(const std::string& busName) const;

private:
    struct LateAddressQuestion;

    bool connect(const AtspiDeadline& deadline);
    // The accessibility bus's address; empty when it did not come by the
    // deadline (the question then stays open: askForAddressLater).
    std::string accessibilityBusAddress(const AtspiDeadline& deadline);
    void askForAddressLater(GDBusConnection* session);
    static void onLateAddress(GObject* source, GAsyncResult* result, gpointer question);
    void subscribeNameChanges();
    static void onNameOwnerChanged(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
                                   gpointer self);
    static void onLauncherAppeared(GDBusConnection*, const char*, const char*, gpointer self);
    static void onLauncherVanished(GDBusConnection*, const char*, gpointer self);

    atspi_handles::Object<GDBusConnection> connection_;
    AtspiBatchReplies* batch_ = nullptr;
    unsigned nameSubscription_ = 0;
    ConnectionHandler connectionHandler_;
    std::unordered_map<std::string, std::int32_t> processes_;
    // The open question for the address, cancelled with the bus.
    atspi_handles::Object<GCancellable> lateAddressCancellable_{g_cancellable_new()};
    bool lateAddressAsked_ = false;
    // The answer that came after its caller had given up, used by the next
    // connection.
    std::string lateAddress_;
    // The launcher's name watch, on a session connection of its own.
    atspi_handles::Object<GDBusConnection> presenceSession_;
    unsigned presenceWatch_ = 0;
    std::function<void()> onPresenceChange_;
};

}  // namespace murmo
