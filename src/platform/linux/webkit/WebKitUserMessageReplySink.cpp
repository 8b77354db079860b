#include "platform/linux/webkit/WebKitUserMessageReplySink.h"

#include "platform/linux/webkit/extension/WebKitExtensionProtocol.h"

namespace murmo {

namespace {

// GVariant strings are NUL-terminated UTF-8.
std::string printableText(const std::string& text) {
    std::string withoutNul;
    for (const char c : text) {
        if (c == '\0') {
            withoutNul += "\xEF\xBF\xBD";
        } else {
            withoutNul += c;
        }
    }
    glib::String valid(g_utf8_make_valid(withoutNul.c_str(), static_cast<gssize>(withoutNul.size())));
    return valid.get();
}

}  // namespace

WebKitUserMessageReplySink::WebKitUserMessageReplySink(WebKitUserMessage* message)
    : message_(WEBKIT_USER_MESSAGE(g_object_ref(message))) {}

void WebKitUserMessageReplySink::returnValue(std::string jsonText) {
    // The text came from our own serialiser: U+0000 is escaped and it is UTF-8.
    reply(MURMO_EXTENSION_REPLY_VALUE, jsonText);
}

void WebKitUserMessageReplySink::returnError(std::string message) {
    reply(MURMO_EXTENSION_REPLY_ERROR, printableText(message));
}

void WebKitUserMessageReplySink::droppedUnanswered() { reply(MURMO_EXTENSION_REPLY_UNDEFINED, ""); }

void WebKitUserMessageReplySink::reply(unsigned kind, const std::string& text) {
    auto* answer = webkit_user_message_new(MURMO_EXTENSION_REPLY_MESSAGE,
                                           g_variant_new(MURMO_EXTENSION_REPLY_TYPE, kind, text.c_str()));
    webkit_user_message_send_reply(message_.get(), answer);
}

}  // namespace murmo
