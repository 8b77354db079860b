#include "platform/linux/webkit/WebKitReplySink.h"

namespace murmo {

WebKitReplySink::WebKitReplySink(WebKitScriptMessageReply* reply, JSCContext* context)
    : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}

WebKitReplySink::~WebKitReplySink() { webkit_script_message_reply_unref(reply_); }

void WebKitReplySink::returnValue(std::string jsonText) {
    // The text came from our own serialiser: U+0000 is escaped, so the C
    // string holds all of it.
    glib::Object<JSCValue> value(jsc_value_new_from_json(context_.get(), jsonText.c_str()));
    if (!value) {
        webkit_script_message_reply_return_error_message(reply_, "The reply could not be read");
        return;
    }
    answer(value.get());
}

void WebKitReplySink::returnError(std::string message) {
    std::string printable;
    for (const char c : message) {
        if (c == '\0') {
            printable += "\xEF\xBF\xBD";
        } else {
            printable += c;
        }
    }
    webkit_script_message_reply_return_error_message(reply_, printable.c_str());
}

void WebKitReplySink::droppedUnanswered() {
    glib::Object<JSCValue> undefined(jsc_value_new_undefined(context_.get()));
    answer(undefined.get());
}

void WebKitReplySink::answer(JSCValue* value) { webkit_script_message_reply_return_value(reply_, value); }

}  // namespace murmo
