#pragma once

// The page-side wrappers around the scripts a WebKitView runs, and the
// reading of what they return.
//
// WebKit reports a promise or function result and a page that went away
// with the same error (601 "Unsupported result type"). The wrappers settle
// the result inside the page instead: it comes back as one string, either a
// marker for a promise (evaluation only; an async call awaits it), a marker
// for no value (undefined, a function, a cycle), or the value's JSON text. A
// wrapped script therefore never ends in 601 by itself, and a bare 601 means
// the page went away.
//
// Async call arguments cross as JSON text, one string per argument, parsed at
// the top of the body: WebKit's a{sv} refuses booleans, null and arrays, and
// its strings end at U+0000.

#include <glib.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/WebView.h"
#include "runtime/glib/GLibHandles.h"

namespace murmo {

// Wraps `script` so that its completion value is settled in the page.
std::string wrapEvaluation(std::string_view script);

// Wraps `functionBody` for webkit_web_view_call_async_javascript_function.
struct WrappedAsyncCall {
    std::string body;
    // An a{sv} of strings, each an argument's JSON text.
    glib::Variant arguments;
};

// Fails with scriptFailed when `arguments` is neither null nor an object, a
// key is not a plain identifier (it becomes a parameter name), or a value has
// no JSON form.
Result<WrappedAsyncCall> wrapAsyncCall(std::string_view functionBody, const json::Json& arguments);

// Reads the wrapper's answer, given as the JSON text WebKit made of it.
WebScriptResult readWrappedResult(std::optional<std::string_view> resultJSON);

Error webScriptError(WebScriptErrorCode code, std::string message);

}  // namespace murmo
