#pragma once

// Sends a ScriptMessageReply's answer to the page through WebKit's reply
// object. The answer is built in the message value's own script context (a
// value from another context is refused). A dropped reply answers undefined,
// so the page's postMessage() promise always settles. The sink holds its own
// references: it may answer after the handler, the page or the view went
// away, and the answer then reaches nobody.

#include <webkit/webkit.h>

#include <string>

#include "platform/WebView.h"
#include "runtime/glib/GLibHandles.h"

namespace murmo {

class WebKitReplySink final : public ScriptMessageReply::Sink {
public:
    WebKitReplySink(WebKitScriptMessageReply* reply, JSCContext* context);
    ~WebKitReplySink() override;
    WebKitReplySink(const WebKitReplySink&) = delete;
    WebKitReplySink& operator=(const WebKitReplySink&) = delete;

    void returnValue(std::string jsonText) override;
    // The page receives the message as an Error; WebKit takes it as a C
    // string, so a U+0000 in it becomes U+FFFD.
    void returnError(std::string message) override;
    void droppedUnanswered() override;

private:
    void answer(JSCValue* value);

    WebKitScriptMessageReply* reply_;
    glib::Object<JSCContext> context_;
};

}  // namespace murmo
