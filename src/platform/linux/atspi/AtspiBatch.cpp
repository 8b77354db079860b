#include "platform/linux/atspi/AtspiBatch.h"

#include <memory>
#include <unordered_set>

#include "platform/linux/atspi/AtspiErrors.h"

namespace murmo {

namespace {

using atspi_handles::Error;
using atspi_handles::Variant;

constexpr char kPropertiesInterface[] = "org.freedesktop.DBus.Properties";

struct MainContextUnref {
    void operator()(GMainContext* context) const { g_main_context_unref(context); }
};
struct SourceDestroy {
    void operator()(GSource* source) const {
        g_source_destroy(source);
        g_source_unref(source);
    }
};

// Makes `context` the thread's default while it lives: replies to calls made
// meanwhile are dispatched there, and only there.
class ThreadDefaultContext {
public:
    explicit ThreadDefaultContext(GMainContext* context) : context_(context) {
        g_main_context_push_thread_default(context_);
    }
    ~ThreadDefaultContext() { g_main_context_pop_thread_default(context_); }
    ThreadDefaultContext(const ThreadDefaultContext&) = delete;
    ThreadDefaultContext& operator=(const ThreadDefaultContext&) = delete;

private:
    GMainContext* context_;
};

gboolean cancelOpenCalls(gpointer cancellable) {
    g_cancellable_cancel(static_cast<GCancellable*>(cancellable));
    return G_SOURCE_REMOVE;
}

}  // namespace

AtspiMessage AtspiMessage::call(AtspiObjectPath object, const char* interface, const char* method, GVariant* parameters,
                                const char* replyType) {
    return {std::move(object), interface, method, atspi_handles::adoptVariant(parameters), replyType};
}

AtspiMessage AtspiMessage::property(AtspiObjectPath object, const char* interface, const char* name) {
    return call(std::move(object), kPropertiesInterface, "Get", g_variant_new("(ss)", interface, name), "(v)");
}

std::string atspiMessageKey(const AtspiObjectPath& object, const char* interface, const char* method,
                            GVariant* parameters) {
    std::string key = object.busName + '\n' + object.path + '\n' + interface + '\n' + method + '\n';
    if (parameters) {
        const atspi_handles::String printed(g_variant_print(parameters, TRUE));
        key += printed.get();
    }
    return key;
}

std::string atspiMessageKey(const AtspiMessage& message) {
    return atspiMessageKey(message.object, message.interface, message.method, message.parameters.get());
}

AtspiReply copyOf(const AtspiReply& reply) {
    return {reply.error, Variant(reply.body ? g_variant_ref(reply.body.get()) : nullptr), reply.errorName};
}

AtspiReply atspiReplyOf(Variant body, const GError* error, const AtspiDeadline& deadline) {
    if (body) return {axerror::success, std::move(body), {}};
    AXError code = axErrorForDBusError(error);
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) code = axerror::cannotComplete;
    // A reply that came too late is a time-out whatever it said.
    if (deadline.passed() && code == axerror::failure) code = axerror::cannotComplete;
    const atspi_handles::String remote(error ? g_dbus_error_get_remote_error(const_cast<GError*>(error)) : nullptr);
    return {code, nullptr, remote ? std::string(remote.get()) : std::string()};
}

// The calls of one send() still unanswered, and where their replies go.
struct AtspiBatchReplies::Pending {
    AtspiBatchReplies& replies;
    const AtspiDeadline& deadline;
    AtspiLateReply late;
    int outstanding = 0;
};

// One call in flight, and where its reply goes.
struct AtspiBatchReplies::Call {
    Pending& pending;
    std::string key;
};

void AtspiBatchReplies::send(GDBusConnection* connection, std::vector<AtspiMessage> messages,
                             const AtspiDeadline& deadline, AtspiLateReply late) {
    const int timeout = deadline.messageTimeoutMilliseconds();
    std::unordered_set<std::string> keys;
    std::vector<std::pair<std::string, AtspiMessage*>> toSend;
    for (auto& message : messages) {
        auto key = atspiMessageKey(message);
        if (replies_.contains(key) || !keys.insert(key).second) continue;
        if (timeout == 0) {
            if (late == AtspiLateReply::timeOut) replies_[key] = {axerror::cannotComplete, nullptr, {}};
            continue;
        }
        toSend.emplace_back(std::move(key), &message);
    }
    if (toSend.empty()) return;

    const std::unique_ptr<GMainContext, MainContextUnref> context(g_main_context_new());
    const ThreadDefaultContext scope(context.get());
    const atspi_handles::Object<GCancellable> cancellable(g_cancellable_new());
    Pending pending{*this, deadline, late};
    for (auto& [key, message] : toSend) {
        ++pending.outstanding;
        g_dbus_connection_call(connection, message->object.busName.c_str(), message->object.path.c_str(),
                               message->interface, message->method, message->parameters.get(),
                               message->replyType ? G_VARIANT_TYPE(message->replyType) : nullptr,
                               G_DBUS_CALL_FLAGS_NONE, timeout, cancellable.get(), &AtspiBatchReplies::onReply,
                               new Call{pending, std::move(key)});
    }
    // Each call has the time-out too; this ends whatever is still open then
    // should the bus be slow to notice.
    const std::unique_ptr<GSource, SourceDestroy> deadlineSource(g_timeout_source_new(static_cast<guint>(timeout)));
    g_source_set_callback(deadlineSource.get(), &cancelOpenCalls, cancellable.get(), nullptr);
    g_source_attach(deadlineSource.get(), context.get());
    while (pending.outstanding > 0) g_main_context_iteration(context.get(), TRUE);
}

void AtspiBatchReplies::onReply(GObject* source, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<Call> call(static_cast<Call*>(data));
    auto& pending = call->pending;
    GError* raw = nullptr;
    Variant body(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
    const Error error(raw);
    auto reply = atspiReplyOf(std::move(body), error.get(), pending.deadline);
    --pending.outstanding;
    if (reply.error == axerror::cannotComplete && pending.late == AtspiLateReply::askAgain) return;
    pending.replies.replies_[call->key] = std::move(reply);
}

const AtspiReply* AtspiBatchReplies::find(const std::string& key) const {
    const auto found = replies_.find(key);
    return found == replies_.end() ? nullptr : &found->second;
}

}  // namespace murmo
