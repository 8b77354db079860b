/* The dashboard view's web-process extension: the page's
 * window.webkit.messageHandlers.<name>.postMessage(), defined in every frame
 * so that each message tells the view which frame sent it, and a
 * window.confirm() that answers false by itself in every frame but the main
 * one, so that a confirm the view sees is the main frame's.
 *
 * The names come from the view (WebKitExtensionProtocol.h). The handlers
 * object answers only names in the current set, whenever it is read, so a
 * name removed later reads undefined in new and existing frames alike, and a
 * post through a handler object kept from before is never delivered.
 *
 * Plain C without sanitizers: it runs inside WebKit's own web process. */

#include <webkit/webkit-web-process-extension.h>

#include "WebKitExtensionProtocol.h"

/* The view's handlers: name -> GINT_TO_POINTER(answers). One web process
 * serves one view's context, so the set is the process's. */
static GHashTable* current_handlers;
static WebKitWebProcessExtension* the_extension;

static void replace_handlers(GVariant* set) {
    g_hash_table_remove_all(current_handlers);
    if (!set || !g_variant_is_of_type(set, G_VARIANT_TYPE(MURMO_EXTENSION_HANDLERS_TYPE))) return;
    GVariantIter iter;
    const char* name;
    gboolean answers;
    g_variant_iter_init(&iter, set);
    while (g_variant_iter_next(&iter, "(&sb)", &name, &answers)) {
        g_hash_table_insert(current_handlers, g_strdup(name), GINT_TO_POINTER(answers ? 2 : 1));
    }
}

/* ---- One frame ------------------------------------------------------------------ */

/* What a frame's handlers object and each of its postMessage functions know. */
typedef struct {
    GWeakRef frame;
    guint64 page_id;
    char* name; /* NULL for the handlers object itself */
} FrameTarget;

static FrameTarget* frame_target_new(WebKitFrame* frame, guint64 page_id, const char* name) {
    FrameTarget* target = g_new0(FrameTarget, 1);
    g_weak_ref_init(&target->frame, frame);
    target->page_id = page_id;
    target->name = g_strdup(name);
    return target;
}

static void frame_target_free(gpointer data) {
    FrameTarget* target = data;
    g_weak_ref_clear(&target->frame);
    g_free(target->name);
    g_free(target);
}

/* ---- Posting ----------------------------------------------------------------------- */

static WebKitUserMessage* post_message_for(WebKitFrame* frame, const char* name, JSCValue* body) {
    char* json = body ? jsc_value_to_json(body, 0) : NULL;
    /* A cycle throws inside the page; the value simply has no JSON form. */
    if (body) jsc_context_clear_exception(jsc_value_get_context(body));
    if (json && !g_utf8_validate(json, -1, NULL)) g_clear_pointer(&json, g_free);
    const char* uri = webkit_frame_get_uri(frame);
    GVariant* parameters =
        g_variant_new(MURMO_EXTENSION_POST_TYPE, name, json, webkit_frame_is_main_frame(frame), uri ? uri : "");
    g_free(json);
    return webkit_user_message_new(MURMO_EXTENSION_POST_MESSAGE, parameters);
}

/* The page's promise for one post to a handler that answers. */
typedef struct {
    JSCValue* resolve;
    JSCValue* reject;
} PendingAnswer;

static void settle(PendingAnswer* pending, WebKitUserMessage* reply) {
    JSCContext* context = jsc_value_get_context(pending->resolve);
    GVariant* parameters = reply ? webkit_user_message_get_parameters(reply) : NULL;
    guint kind = MURMO_EXTENSION_REPLY_UNDEFINED;
    const char* text = "";
    if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE(MURMO_EXTENSION_REPLY_TYPE))) {
        g_variant_get(parameters, "(u&s)", &kind, &text);
    }
    JSCValue* result = NULL;
    if (kind == MURMO_EXTENSION_REPLY_VALUE) {
        result = jsc_value_new_from_json(context, text);
    } else if (kind == MURMO_EXTENSION_REPLY_ERROR) {
        JSCValue* error_class = jsc_context_get_value(context, "Error");
        JSCValue* error = jsc_value_constructor_call(error_class, G_TYPE_STRING, text, G_TYPE_NONE);
        JSCValue* ignored = jsc_value_function_call(pending->reject, JSC_TYPE_VALUE, error, G_TYPE_NONE);
        g_clear_object(&ignored);
        g_clear_object(&error);
        g_clear_object(&error_class);
        return;
    }
    if (!result) result = jsc_value_new_undefined(context);
    JSCValue* ignored = jsc_value_function_call(pending->resolve, JSC_TYPE_VALUE, result, G_TYPE_NONE);
    g_clear_object(&ignored);
    g_object_unref(result);
}

static void answer_arrived(GObject* source, GAsyncResult* result, gpointer data) {
    PendingAnswer* pending = data;
    /* A failed send (the view went away, or nobody took the message) settles
     * with undefined: the page's promise never hangs. */
    WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, NULL);
    settle(pending, reply);
    g_clear_object(&reply);
    g_object_unref(pending->resolve);
    g_object_unref(pending->reject);
    g_free(pending);
}

typedef struct {
    WebKitWebPage* page;
    WebKitUserMessage* message;
} AnsweredPost;

static void send_answered_post(JSCValue* resolve, JSCValue* reject, gpointer data) {
    AnsweredPost* post = data;
    PendingAnswer* pending = g_new0(PendingAnswer, 1);
    pending->resolve = g_object_ref(resolve);
    pending->reject = g_object_ref(reject);
    webkit_web_page_send_message_to_view(post->page, post->message, NULL, answer_arrived, pending);
}

static JSCValue* post_message(GPtrArray* arguments, gpointer data) {
    const FrameTarget* target = data;
    JSCContext* context = jsc_context_get_current();
    const int answers = GPOINTER_TO_INT(g_hash_table_lookup(current_handlers, target->name));
    WebKitFrame* frame = g_weak_ref_get((GWeakRef*)&target->frame);
    WebKitWebPage* page = webkit_web_process_extension_get_page(the_extension, target->page_id);
    /* A removed handler, or a frame or page already gone: nothing is sent. */
    if (answers == 0 || !frame || !page) {
        g_clear_object(&frame);
        return jsc_value_new_undefined(context);
    }
    JSCValue* body = arguments->len > 0 ? g_ptr_array_index(arguments, 0) : NULL;
    WebKitUserMessage* message = post_message_for(frame, target->name, body);
    g_object_unref(frame);
    if (answers == 1) {
        webkit_web_page_send_message_to_view(page, message, NULL, NULL, NULL);
        return jsc_value_new_undefined(context);
    }
    AnsweredPost post = {page, message};
    return jsc_value_new_promise(context, send_answered_post, &post);
}

/* ---- The handlers object ------------------------------------------------------------ */

static JSCValue* handler_named(JSCClass* klass, JSCContext* context, gpointer instance, const char* name) {
    (void)klass;
    const FrameTarget* handlers = instance;
    /* Anything else falls through to the prototype: unknown names read undefined. */
    if (!g_hash_table_contains(current_handlers, name)) return NULL;
    WebKitFrame* frame = g_weak_ref_get((GWeakRef*)&handlers->frame);
    if (!frame) return NULL;
    FrameTarget* target = frame_target_new(frame, handlers->page_id, name);
    g_object_unref(frame);
    JSCValue* post = jsc_value_new_function_variadic(context, "postMessage", G_CALLBACK(post_message), target,
                                                     frame_target_free, JSC_TYPE_VALUE);
    JSCValue* handler = jsc_value_new_object(context, NULL, NULL);
    jsc_value_object_define_property_data(handler, "postMessage", JSC_VALUE_PROPERTY_ENUMERABLE, post);
    g_object_unref(post);
    return handler;
}

static gboolean has_handler(JSCClass* klass, JSCContext* context, gpointer instance, const char* name) {
    (void)klass;
    (void)context;
    (void)instance;
    return g_hash_table_contains(current_handlers, name);
}

/* The page may not replace or remove a handler. */
static gboolean refuse_set(JSCClass* klass, JSCContext* context, gpointer instance, const char* name, JSCValue* value) {
    (void)klass;
    (void)context;
    (void)instance;
    (void)value;
    return g_hash_table_contains(current_handlers, name);
}

static gboolean refuse_delete(JSCClass* klass, JSCContext* context, gpointer instance, const char* name) {
    (void)klass;
    (void)context;
    (void)instance;
    return g_hash_table_contains(current_handlers, name);
}

static JSCClassVTable handlers_vtable = {
    .get_property = handler_named,
    .set_property = refuse_set,
    .has_property = has_handler,
    .delete_property = refuse_delete,
};

static JSCClass* handlers_class_of(JSCContext* context) {
    JSCClass* klass = g_object_get_data(G_OBJECT(context), "murmo-handlers-class");
    if (!klass) {
        klass = jsc_context_register_class(context, "MurmoMessageHandlers", NULL, &handlers_vtable, frame_target_free);
        g_object_set_data(G_OBJECT(context), "murmo-handlers-class", klass);
    }
    return klass;
}

static const char subframe_confirm[] =
    "Object.defineProperty(window, 'confirm', "
    "{value: function confirm() { return false; }, writable: false, configurable: false});";

static void window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer data) {
    (void)data;
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    JSCValue* window = jsc_context_get_global_object(context);
    FrameTarget* handlers_target = frame_target_new(frame, webkit_web_page_get_id(page), NULL);
    JSCValue* handlers = jsc_value_new_object(context, handlers_target, handlers_class_of(context));
    JSCValue* webkit = jsc_value_new_object(context, NULL, NULL);
    jsc_value_object_define_property_data(webkit, "messageHandlers", JSC_VALUE_PROPERTY_ENUMERABLE, handlers);
    jsc_value_object_define_property_data(window, "webkit", JSC_VALUE_PROPERTY_ENUMERABLE, webkit);
    if (!webkit_frame_is_main_frame(frame)) {
        JSCValue* ignored = jsc_context_evaluate(context, subframe_confirm, -1);
        g_clear_object(&ignored);
    }
    jsc_context_clear_exception(context);
    g_object_unref(webkit);
    g_object_unref(handlers);
    g_object_unref(window);
    g_object_unref(context);
}

static gboolean message_from_view(WebKitWebProcessExtension* extension, WebKitUserMessage* message, gpointer data) {
    (void)extension;
    (void)data;
    if (g_strcmp0(webkit_user_message_get_name(message), MURMO_EXTENSION_HANDLERS_MESSAGE) != 0) return FALSE;
    replace_handlers(webkit_user_message_get_parameters(message));
    return TRUE;
}

G_MODULE_EXPORT void webkit_web_process_extension_initialize_with_user_data(WebKitWebProcessExtension* extension,
                                                                            GVariant* user_data) {
    the_extension = extension;
    current_handlers = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, NULL);
    replace_handlers(user_data);
    g_signal_connect(extension, "user-message-received", G_CALLBACK(message_from_view), NULL);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(window_object_cleared),
                     NULL);
}
