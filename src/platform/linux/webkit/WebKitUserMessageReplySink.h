#pragma once

// Sends a ScriptMessageReply's answer back to the web-process extension as
// the reply to the user message the page's post arrived in
// (WebKitExtensionProtocol.h): a value as its JSON text, an error as its
// message, a dropped reply as undefined, so the page's promise always
// settles. The sink holds its own reference to the message: it may answer
// after the handler, the page or the view went away, and the answer then
// reaches nobody.

#include <webkit/webkit.h>

#include <string>

#include "platform/WebView.h"
#include "runtime/glib/GLibHandles.h"

namespace murmo {

class WebKitUserMessageReplySink final : public ScriptMessageReply::Sink {
public:
    explicit WebKitUserMessageReplySink(WebKitUserMessage* message);

    void returnValue(std::string jsonText) override;
    // A U+0000 in the message becomes U+FFFD, invalid UTF-8 is replaced:
    // the message travels as a GVariant string.
    void returnError(std::string message) override;
    void droppedUnanswered() override;

private:
    void reply(unsigned kind, const std::string& text);

    glib::Object<WebKitUserMessage> message_;
};

}  // namespace murmo
