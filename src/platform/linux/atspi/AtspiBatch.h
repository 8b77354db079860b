#pragma once

// Messages sent together: every message of a batch goes out at once and the
// replies are collected on a private main context (nothing of the
// application's main loop runs meanwhile), so a batch costs about one round
// trip to the slowest peer instead of one round trip per message. Each reply
// is kept exactly as a synchronous call would have returned it; one that did
// not come by the deadline is a time-out.

#include <gio/gio.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "platform/linux/atspi/AtspiBus.h"

namespace murmo {

// One message of a batch, as AtspiBus::call would send it.
struct AtspiMessage {
    AtspiObjectPath object;
    const char* interface = nullptr;
    const char* method = nullptr;
    // Sunk; null for none.
    atspi_handles::Variant parameters;
    const char* replyType = nullptr;

    static AtspiMessage call(AtspiObjectPath object, const char* interface, const char* method, GVariant* parameters,
                             const char* replyType);
    // A property read, as AtspiBus::property sends it.
    static AtspiMessage property(AtspiObjectPath object, const char* interface, const char* name);
};

// What names a message: two calls with the same key get the same reply.
std::string atspiMessageKey(const AtspiObjectPath& object, const char* interface, const char* method,
                            GVariant* parameters);
std::string atspiMessageKey(const AtspiMessage& message);

// Another handle on the same reply.
AtspiReply copyOf(const AtspiReply& reply);

// A reply as a synchronous call returns it: a late answer is a time-out.
AtspiReply atspiReplyOf(atspi_handles::Variant body, const GError* error, const AtspiDeadline& deadline);

class AtspiBatchReplies {
public:
    // Sends every message not answered yet at once on `connection`, and
    // waits until each is answered or the deadline passed.
    void send(GDBusConnection* connection, std::vector<AtspiMessage> messages, const AtspiDeadline& deadline,
              AtspiLateReply late = AtspiLateReply::timeOut);
    // A copy of the reply to the message of `key`; null when it was not sent.
    const AtspiReply* find(const std::string& key) const;
    // Takes `reply` as the answer to the message of `key`.
    void keep(const std::string& key, AtspiReply reply) { replies_[key] = std::move(reply); }

private:
    struct Pending;
    struct Call;
    static void onReply(GObject* source, GAsyncResult* result, gpointer call);

    std::unordered_map<std::string, AtspiReply> replies_;
};

}  // namespace murmo
