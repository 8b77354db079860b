#pragma once

/* What the dashboard's web view and its web-process extension say to each
 * other. Plain C: the extension is a C module loaded into WebKit's web
 * process, which carries no sanitizer runtime, and the view includes the
 * same names.
 *
 * View -> extension:
 *   - The initialization user data, and later the message
 *     MURMO_EXTENSION_HANDLERS_MESSAGE sent to every web process of the
 *     view's context, carry the view's current handler set as
 *     MURMO_EXTENSION_HANDLERS_TYPE: each handler's name and whether it
 *     answers (postMessage() then returns a promise). The set replaces the
 *     previous one: a name no longer in it reads undefined in every frame.
 * Extension -> view:
 *   - Each postMessage() is MURMO_EXTENSION_POST_MESSAGE with
 *     MURMO_EXTENSION_POST_TYPE: the handler name, the body as JSON text
 *     (nothing when the value has no JSON form; JSON escapes U+0000, so the
 *     text holds all of it), whether the sending frame is the main frame,
 *     and the frame's URL (empty when it has none).
 *   - For a handler that answers, the view replies with
 *     MURMO_EXTENSION_REPLY_MESSAGE of MURMO_EXTENSION_REPLY_TYPE: a kind
 *     and its text (the value's JSON text, the error's message, or empty
 *     for undefined). The page's promise resolves, rejects or resolves with
 *     undefined accordingly; it also resolves with undefined when no reply
 *     comes back at all.
 */

#define MURMO_EXTENSION_MODULE_FILE "libmurmo-webkit-extension.so"

#define MURMO_EXTENSION_HANDLERS_MESSAGE "murmo.handlers"
#define MURMO_EXTENSION_HANDLERS_TYPE "a(sb)"

#define MURMO_EXTENSION_POST_MESSAGE "murmo.post"
#define MURMO_EXTENSION_POST_TYPE "(smsbs)"

#define MURMO_EXTENSION_REPLY_MESSAGE "murmo.reply"
#define MURMO_EXTENSION_REPLY_TYPE "(us)"

enum MurmoExtensionReplyKind {
    MURMO_EXTENSION_REPLY_VALUE = 0,
    MURMO_EXTENSION_REPLY_ERROR = 1,
    MURMO_EXTENSION_REPLY_UNDEFINED = 2,
};
