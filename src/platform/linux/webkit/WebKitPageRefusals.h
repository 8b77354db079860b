#pragma once

// What a WebKitView answers by itself when its page asks for more than the
// WebView port carries, so that WebKit never shows its own UI inside the
// dashboard:
//   - alert() closes at once; prompt() answers null; a beforeunload question
//     leaves the page (the owner decides when the page goes);
//   - every permission request is denied; file choosers, colour choosers and
//     authentication challenges are cancelled; print requests are dropped;
//   - the context menu loses Reload, Stop, Back, Forward, the items that open
//     a link, image, frame or media in a new window or download it, and
//     Inspect Element; the editing items (copy, cut, paste, select all,
//     spelling, input methods) stay.
// The dashboard's page is ours and needs none of these; a page that would
// rely on them gets the safe answer instead of a dialog over the window.

#include <webkit/webkit.h>

namespace murmo {

// Connects the refusals to `view`; they hold no state and live as long as it.
void refuseUnsupportedPageRequests(WebKitWebView* view);

// Answers a script dialog other than confirm() (alert, prompt, beforeunload)
// and returns true; returns false, answering nothing, for a confirm().
bool answerScriptDialogItself(WebKitScriptDialog* dialog);

}  // namespace murmo
