#include "platform/linux/webkit/WebKitView.h"

#include <cstdlib>
#include <optional>
#include <utility>

#include "platform/linux/webkit/WebKitPageRefusals.h"
#include "platform/linux/webkit/WebKitReplySink.h"
#include "platform/linux/webkit/WebKitScriptWrappers.h"
#include "platform/linux/webkit/WebKitUserMessageReplySink.h"
#include "platform/linux/webkit/extension/WebKitExtensionProtocol.h"

namespace murmo {

namespace {

std::optional<URL> parseURL(const char* text) { return text ? URL::parse(text) : std::nullopt; }

// Reads a value WebKit handed over; absent when it has no JSON form.
std::optional<std::string> jsonTextOf(JSCValue* value) {
    if (!value) return std::nullopt;
    glib::String text(jsc_value_to_json(value, 0));
    // A cycle throws inside the context; the value simply has no JSON form.
    if (auto* context = jsc_value_get_context(value)) jsc_context_clear_exception(context);
    if (!text) return std::nullopt;
    return std::string(text.get());
}

bool isCancellation(const GError* error) {
    return error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED;
}

WebLoadError cancelledLoad() {
    return WebLoadError{g_quark_to_string(WEBKIT_NETWORK_ERROR), WEBKIT_NETWORK_ERROR_CANCELLED, true};
}

bool isSafeHeaderText(std::string_view text) { return text.find_first_of(std::string_view("\0\r\n", 3)) == text.npos; }

WebProcessTermination terminationOf(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED: return WebProcessTermination::crashed;
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return WebProcessTermination::exceededMemoryLimit;
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return WebProcessTermination::terminatedByClient;
    }
    return WebProcessTermination::crashed;
}

WebScriptResult resultOfFailure(const GError* error) {
    // The wrapper settles promise and function results in the page, so a
    // bare "unsupported result" is WebKit's word for a page that went away.
    if (error->domain == WEBKIT_JAVASCRIPT_ERROR && error->code == WEBKIT_JAVASCRIPT_ERROR_INVALID_RESULT) {
        return std::unexpected(webScriptError(WebScriptErrorCode::pageGone, "The page went away"));
    }
    return std::unexpected(webScriptError(WebScriptErrorCode::scriptFailed, error->message));
}

}  // namespace

// One registered handler: the name its signal is connected for.
struct WebKitView::HandlerSlot {
    WebKitView* view;
    std::string name;
    Handler handler;
    gulong signal = 0;
};

// One evaluation WebKit is running; WebKit's answer may come after the view.
struct WebKitView::EvaluationCall {
    std::weak_ptr<int> alive;
    WebKitView* view;
    std::uint64_t id;
};

WebKitView::WebKitView(MainLoop& loop, std::optional<std::filesystem::path> extensionFolder, Logger log)
    : loop_(loop),
      log_(std::move(log)),
      context_(webkit_web_context_new()),
      session_(webkit_network_session_new_ephemeral()),
      contentManager_(webkit_user_content_manager_new()) {
    std::error_code ignored;
    if (extensionFolder && std::filesystem::is_regular_file(*extensionFolder / MURMO_EXTENSION_MODULE_FILE, ignored)) {
        useExtensionIn(*extensionFolder);
    } else {
        log_.notice("No web-process extension: page messages and confirms cannot name their frame");
    }
    // A context of its own: the extension's handler names are this view's.
    auto* view = g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "network-session", session_.get(),
                              "user-content-manager", contentManager_.get(), nullptr);
    view_.reset(WEBKIT_WEB_VIEW(g_object_ref_sink(view)));
    // With cairo drawing there is no GL for WebKit to share.
    const char* renderer = std::getenv("GSK_RENDERER");
    if (renderer && std::string_view(renderer) == "cairo") {
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view_.get()),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    refuseUnsupportedPageRequests(view_.get());
    connectSignals();
}

WebKitView::~WebKitView() {
    g_signal_handlers_disconnect_by_data(view_.get(), this);
    g_signal_handlers_disconnect_by_data(context_.get(), this);
    for (const auto& [name, slot] : handlers_) {
        if (slot->signal != 0) g_signal_handler_disconnect(contentManager_.get(), slot->signal);
    }
    // The widget may live on in a window; its page must not outlive us
    // with nobody answering it.
    webkit_web_view_terminate_web_process(view_.get());
    failPendingEvaluations();
}

GtkWidget* WebKitView::widget() const { return GTK_WIDGET(view_.get()); }

WebFrameKnowledge WebKitView::frameKnowledge() const {
    return {.messages = usesExtension_, .confirms = usesExtension_, .navigationTargets = false};
}

// ---- The extension's transport ----------------------------------------------------------------

void WebKitView::useExtensionIn(const std::filesystem::path& folder) {
    usesExtension_ = true;
    extensionFolder_ = folder;
    // The web process's sandbox shows only what it is told to.
    webkit_web_context_add_path_to_sandbox(context_.get(), extensionFolder_.c_str(), TRUE);
    // Each web process starts with the names current at its start.
    g_signal_connect(
        context_.get(), "initialize-web-process-extensions", G_CALLBACK(+[](WebKitWebContext* context, gpointer self) {
            auto* view = static_cast<WebKitView*>(self);
            webkit_web_context_set_web_process_extensions_directory(context, view->extensionFolder_.c_str());
            webkit_web_context_set_web_process_extensions_initialization_user_data(context, view->handlerSet());
        }),
        this);
}

GVariant* WebKitView::handlerSet() const {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE(MURMO_EXTENSION_HANDLERS_TYPE));
    for (const auto& [name, slot] : handlers_) {
        const bool answers = std::holds_alternative<ScriptMessageHandlerWithReply>(slot->handler);
        g_variant_builder_add(&builder, "(sb)", name.c_str(), answers);
    }
    return g_variant_builder_end(&builder);
}

void WebKitView::sendHandlerSet() {
    webkit_web_context_send_message_to_all_extensions(
        context_.get(), webkit_user_message_new(MURMO_EXTENSION_HANDLERS_MESSAGE, handlerSet()));
}

bool WebKitView::onUserMessage(WebKitUserMessage* message) {
    if (std::string_view(webkit_user_message_get_name(message)) != MURMO_EXTENSION_POST_MESSAGE) return false;
    auto* parameters = webkit_user_message_get_parameters(message);
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(MURMO_EXTENSION_POST_TYPE))) return false;
    const char* name = nullptr;
    const char* bodyJSON = nullptr;
    gboolean isMainFrame = FALSE;
    const char* frameURL = nullptr;
    g_variant_get(parameters, "(&sm&sb&s)", &name, &bodyJSON, &isMainFrame, &frameURL);
    const auto found = handlers_.find(std::string_view(name));
    // Removed while the post was on its way: the page's promise settles with undefined.
    if (found == handlers_.end()) {
        WebKitUserMessageReplySink(message).droppedUnanswered();
        return true;
    }
    ScriptMessage posted{found->first, WebFrameInfo{static_cast<bool>(isMainFrame), parseURL(frameURL)}, std::nullopt};
    if (bodyJSON) {
        if (auto body = json::parse(bodyJSON, json::kMaximumNesting)) posted.body = std::move(*body);
    }
    dispatch(found->second->handler, posted, std::make_shared<WebKitUserMessageReplySink>(message));
    return true;
}

void WebKitView::dispatch(const Handler& handler, const ScriptMessage& message,
                          std::shared_ptr<ScriptMessageReply::Sink> sink) {
    // A copy: the handler may remove itself or add others while it runs.
    const auto running = handler;
    if (const auto* withReply = std::get_if<ScriptMessageHandlerWithReply>(&running)) {
        // Constructed even without a handler to call: dropping it answers undefined.
        ScriptMessageReply answer(std::move(sink));
        if (*withReply) (*withReply)(message, std::move(answer));
    } else if (const auto& plain = std::get<ScriptMessageHandler>(running)) {
        plain(message);
    }
}

// ---- Handlers ----------------------------------------------------------------------------

bool WebKitView::addScriptMessageHandler(std::string_view name, ScriptMessageHandler handler) {
    return addHandler(name, std::move(handler));
}

bool WebKitView::addScriptMessageHandlerWithReply(std::string_view name, ScriptMessageHandlerWithReply handler) {
    return addHandler(name, std::move(handler));
}

bool WebKitView::addHandler(std::string_view name, Handler handler) {
    // WebKit takes the name as a C string: a NUL would register another name.
    if (name.empty() || name.find('\0') != name.npos || handlers_.contains(name)) return false;
    auto slot = std::make_unique<HandlerSlot>(HandlerSlot{this, std::string(name), std::move(handler)});
    if (!usesExtension_ && !registerContentManagerHandler(*slot)) return false;
    handlers_.emplace(slot->name, std::move(slot));
    if (usesExtension_) sendHandlerSet();
    return true;
}

bool WebKitView::registerContentManagerHandler(HandlerSlot& slot) {
    const bool withReply = std::holds_alternative<ScriptMessageHandlerWithReply>(slot.handler);
    auto* manager = contentManager_.get();
    const bool registered =
        withReply ? webkit_user_content_manager_register_script_message_handler_with_reply(manager, slot.name.c_str(),
                                                                                           nullptr)
                  : webkit_user_content_manager_register_script_message_handler(manager, slot.name.c_str(), nullptr);
    if (!registered) return false;
    if (withReply) {
        const auto signal = "script-message-with-reply-received::" + slot.name;
        slot.signal = g_signal_connect(manager, signal.c_str(),
                                       G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value,
                                                      WebKitScriptMessageReply* reply, gpointer data) -> gboolean {
                                           const auto* slot = static_cast<HandlerSlot*>(data);
                                           slot->view->deliverMessage(*slot, value, reply);
                                           return TRUE;
                                       }),
                                       &slot);
    } else {
        const auto signal = "script-message-received::" + slot.name;
        slot.signal = g_signal_connect(manager, signal.c_str(),
                                       G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, gpointer data) {
                                           const auto* slot = static_cast<HandlerSlot*>(data);
                                           slot->view->deliverMessage(*slot, value, nullptr);
                                       }),
                                       &slot);
    }
    return true;
}

void WebKitView::removeScriptMessageHandler(std::string_view name) {
    const auto found = handlers_.find(name);
    if (found == handlers_.end()) return;
    if (usesExtension_) {
        handlers_.erase(found);
        sendHandlerSet();
        return;
    }
    g_signal_handler_disconnect(contentManager_.get(), found->second->signal);
    webkit_user_content_manager_unregister_script_message_handler(contentManager_.get(), found->first.c_str(), nullptr);
    handlers_.erase(found);
}

void WebKitView::deliverMessage(const HandlerSlot& slot, JSCValue* value, WebKitScriptMessageReply* reply) {
    ScriptMessage message{slot.name, std::nullopt, std::nullopt};
    if (const auto text = jsonTextOf(value)) {
        // Text the strict reader refuses (a lone surrogate) is no body.
        if (auto body = json::parse(*text, json::kMaximumNesting)) message.body = std::move(*body);
    }
    // Constructed even without a handler to call: dropping it answers undefined.
    std::shared_ptr<ScriptMessageReply::Sink> sink;
    if (reply) sink = std::make_shared<WebKitReplySink>(reply, jsc_value_get_context(value));
    dispatch(slot.handler, message, std::move(sink));
}

// ---- Scripts ------------------------------------------------------------------------------

void WebKitView::evaluateJavaScript(std::string_view script, WebScriptCompletion completion) {
    startEvaluation(wrapEvaluation(script), nullptr, std::move(completion));
}

void WebKitView::callAsyncJavaScript(std::string_view functionBody, const json::Json& arguments,
                                     WebScriptCompletion completion) {
    auto wrapped = wrapAsyncCall(functionBody, arguments);
    if (!wrapped) {
        completeLater(std::move(completion), std::unexpected(wrapped.error()));
        return;
    }
    startEvaluation(wrapped->body, wrapped->arguments.get(), std::move(completion));
}

void WebKitView::startEvaluation(std::string_view wrappedScript, GVariant* arguments, WebScriptCompletion completion) {
    const auto id = nextEvaluation_++;
    pendingEvaluations_.emplace(id, std::move(completion));
    auto* call = new EvaluationCall{alive_, this, id};
    const auto length = static_cast<gssize>(wrappedScript.size());
    if (arguments) {
        webkit_web_view_call_async_javascript_function(view_.get(), wrappedScript.data(), length, arguments, nullptr,
                                                       nullptr, nullptr, &WebKitView::asyncCallDone, call);
    } else {
        webkit_web_view_evaluate_javascript(view_.get(), wrappedScript.data(), length, nullptr, nullptr, nullptr,
                                            &WebKitView::evaluationDone, call);
    }
}

void WebKitView::evaluationDone(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<EvaluationCall> call(static_cast<EvaluationCall*>(data));
    GError* rawError = nullptr;
    glib::Object<JSCValue> value(
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &rawError));
    glib::Error error(rawError);
    if (call->alive.expired()) return;
    call->view->finishEvaluation(call->id,
                                 error ? resultOfFailure(error.get()) : readWrappedResult(jsonTextOf(value.get())));
}

void WebKitView::asyncCallDone(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<EvaluationCall> call(static_cast<EvaluationCall*>(data));
    GError* rawError = nullptr;
    glib::Object<JSCValue> value(
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &rawError));
    glib::Error error(rawError);
    if (call->alive.expired()) return;
    call->view->finishEvaluation(call->id,
                                 error ? resultOfFailure(error.get()) : readWrappedResult(jsonTextOf(value.get())));
}

void WebKitView::finishEvaluation(std::uint64_t id, WebScriptResult result) {
    // Absent when it already ended with its page.
    const auto found = pendingEvaluations_.find(id);
    if (found == pendingEvaluations_.end()) return;
    auto completion = std::move(found->second);
    pendingEvaluations_.erase(found);
    completeLater(std::move(completion), std::move(result));
}

void WebKitView::failPendingEvaluations() {
    auto pending = std::exchange(pendingEvaluations_, {});
    for (auto& [id, completion] : pending) {
        completeLater(std::move(completion),
                      std::unexpected(webScriptError(WebScriptErrorCode::pageGone, "The page went away")));
    }
}

void WebKitView::completeLater(WebScriptCompletion completion, WebScriptResult result) {
    if (!completion) return;
    loop_.post(
        [completion = std::move(completion), result = std::move(result)]() mutable { completion(std::move(result)); });
}

Result<UserScriptID> WebKitView::addUserScript(std::string_view source) {
    if (source.find('\0') != source.npos) {
        return std::unexpected(
            webScriptError(WebScriptErrorCode::scriptFailed, "A user script cannot hold U+0000 (WebKit would cut it)"));
    }
    const std::string text(source);
    UserScript script(webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(contentManager_.get(), script.get());
    const auto id = nextUserScript_++;
    userScripts_.emplace_back(id, std::move(script));
    return id;
}

void WebKitView::removeUserScript(UserScriptID id) {
    std::erase_if(userScripts_, [&](const auto& entry) {
        if (entry.first != id) return false;
        webkit_user_content_manager_remove_script(contentManager_.get(), entry.second.get());
        return true;
    });
}

void WebKitView::removeAllUserScripts() {
    webkit_user_content_manager_remove_all_scripts(contentManager_.get());
    userScripts_.clear();
}

// ---- Loading ------------------------------------------------------------------------------

void WebKitView::load(const WebLoadRequest& request) {
    for (const auto& [name, value] : request.headers) {
        if (name.empty() || !isSafeHeaderText(name) || !isSafeHeaderText(value)) {
            failLoadLater(WebLoadError{std::string(kWebKitViewErrorDomain),
                                       static_cast<long>(WebKitViewErrorCode::invalidHeader), false},
                          true);
            return;
        }
    }
    // WebKit never reports a load it had not started when another replaces it.
    if (loadPhase_ == LoadPhase::requested) failLoadLater(cancelledLoad(), false);

    glib::Object<WebKitURIRequest> uriRequest(webkit_uri_request_new(request.url.text().c_str()));
    // Only HTTP requests carry headers.
    if (auto* headers = webkit_uri_request_get_http_headers(uriRequest.get())) {
        for (const auto& [name, value] : request.headers) {
            soup_message_headers_append(headers, name.c_str(), value.c_str());
        }
        if (request.ignoreLocalCache) soup_message_headers_replace(headers, "Cache-Control", "no-cache");
    }
    loadPhase_ = LoadPhase::requested;
    loading_ = true;
    ++callDepth_;
    webkit_web_view_load_request(view_.get(), uriRequest.get());
    --callDepth_;
}

void WebKitView::stopLoading() {
    // A started load fails through WebKit's own report, or through its
    // FINISHED when only its frames or subresources were cut short. A
    // COMMITTED WebKit had sent before the stop reached it changes nothing.
    const bool unstarted = loadPhase_ == LoadPhase::requested;
    if (unstarted) loadPhase_ = LoadPhase::ended;
    if (loadPhase_ == LoadPhase::provisional || loadPhase_ == LoadPhase::committed) loadPhase_ = LoadPhase::stopped;
    ++callDepth_;
    webkit_web_view_stop_loading(view_.get());
    --callDepth_;
    // WebKit says nothing about a load it had not started yet.
    if (unstarted) failLoadLater(cancelledLoad(), false);
    loading_ = false;
}

void WebKitView::failLoadLater(WebLoadError error, bool provisional) {
    loop_.post([this, alive = std::weak_ptr<int>(alive_), error = std::move(error), provisional] {
        if (alive.expired()) return;
        const auto& event = provisional ? events_.provisionalLoadFailed : events_.loadFailed;
        if (event) event(error);
    });
}

void WebKitView::deliver(std::function<void()> event) {
    if (callDepth_ == 0) {
        event();
        return;
    }
    loop_.post([alive = std::weak_ptr<int>(alive_), event = std::move(event)] {
        if (!alive.expired()) event();
    });
}

void WebKitView::connectSignals() {
    auto* view = view_.get();
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                         static_cast<WebKitView*>(self)->onLoadChanged(event);
                     }),
                     this);
    g_signal_connect(
        view, "load-failed",
        G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, const char*, GError* error, gpointer self) -> gboolean {
            static_cast<WebKitView*>(self)->onLoadFailed(event, error);
            // Handled: WebKit shows no error page of its own.
            return TRUE;
        }),
        this);
    g_signal_connect(view, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
                         static_cast<WebKitView*>(self)->onWebProcessTerminated(reason);
                     }),
                     this);
    g_signal_connect(view, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer self) -> gboolean {
                         return static_cast<WebKitView*>(self)->onDecidePolicy(decision, type);
                     }),
                     this);
    // Never a window of our own; the owner heard of it through decide-policy.
    g_signal_connect(
        view, "create",
        G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }), this);
    g_signal_connect(view, "user-message-received",
                     G_CALLBACK(+[](WebKitWebView*, WebKitUserMessage* message, gpointer self) -> gboolean {
                         return static_cast<WebKitView*>(self)->onUserMessage(message);
                     }),
                     this);
    g_signal_connect(view, "script-dialog",
                     G_CALLBACK(+[](WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) -> gboolean {
                         return static_cast<WebKitView*>(self)->onScriptDialog(dialog);
                     }),
                     this);
}

void WebKitView::onLoadChanged(WebKitLoadEvent event) {
    switch (event) {
        case WEBKIT_LOAD_STARTED:
            loadPhase_ = LoadPhase::provisional;
            loading_ = true;
            deliver([this] {
                if (events_.provisionalLoadStarted) events_.provisionalLoadStarted();
            });
            return;
        case WEBKIT_LOAD_REDIRECTED: return;
        case WEBKIT_LOAD_COMMITTED:
            if (loadPhase_ != LoadPhase::provisional) return;
            loadPhase_ = LoadPhase::committed;
            deliver([this] {
                if (events_.loadCommitted) events_.loadCommitted();
            });
            return;
        case WEBKIT_LOAD_FINISHED: break;
    }
    // A load asked for and not started yet is still to come; this FINISHED
    // ends the one it replaced.
    if (loadPhase_ == LoadPhase::requested) return;
    const auto phase = std::exchange(loadPhase_, LoadPhase::idle);
    loading_ = false;
    if (phase == LoadPhase::committed) {
        deliver([this] {
            if (events_.loadFinished) events_.loadFinished();
        });
    } else if (phase == LoadPhase::stopped) {
        // Its frames were cut short: the page did not finish.
        deliver([this] {
            if (events_.loadFailed) events_.loadFailed(cancelledLoad());
        });
    }
}

void WebKitView::onLoadFailed(WebKitLoadEvent event, const GError* error) {
    // The load was stopped before it started, and the owner already heard.
    if (loadPhase_ == LoadPhase::ended) return;
    // While a new load waits to start, a failure is the replaced one's.
    if (loadPhase_ != LoadPhase::requested) {
        loadPhase_ = LoadPhase::ended;
        loading_ = false;
    }
    WebLoadError failure{g_quark_to_string(error->domain), error->code, isCancellation(error)};
    const bool provisional = event != WEBKIT_LOAD_COMMITTED;
    deliver([this, failure = std::move(failure), provisional] {
        const auto& handler = provisional ? events_.provisionalLoadFailed : events_.loadFailed;
        if (handler) handler(failure);
    });
}

void WebKitView::onWebProcessTerminated(WebKitWebProcessTerminationReason reason) {
    failPendingEvaluations();
    loadPhase_ = LoadPhase::idle;
    loading_ = false;
    if (events_.webProcessTerminated) events_.webProcessTerminated(terminationOf(reason));
}

bool WebKitView::onDecidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    auto verdict = PolicyVerdict::allow;
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            auto* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            // A plain WebKit navigation action does not say which frame it targets.
            const NavigationAction navigation{
                parseURL(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action))),
                NavigationTarget::unknown};
            if (events_.decideNavigationAction) verdict = events_.decideNavigationAction(navigation);
            break;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
            auto* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const NavigationAction navigation{
                parseURL(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action))),
                NavigationTarget::none};
            if (events_.newWindowRequested) events_.newWindowRequested(navigation);
            verdict = PolicyVerdict::ignore;
            break;
        }
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            auto* responseDecision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            auto* response = webkit_response_policy_decision_get_response(responseDecision);
            const NavigationResponse navigation{
                static_cast<bool>(webkit_response_policy_decision_is_main_frame_main_resource(responseDecision)),
                parseURL(webkit_uri_response_get_uri(response)),
                static_cast<int>(webkit_uri_response_get_status_code(response))};
            if (events_.decideResponse) verdict = events_.decideResponse(navigation);
            // What WebKit cannot show it would download; the view downloads nothing.
            if (!webkit_response_policy_decision_is_mime_type_supported(responseDecision)) {
                verdict = PolicyVerdict::ignore;
            }
            break;
        }
    }
    if (verdict == PolicyVerdict::allow) {
        webkit_policy_decision_use(decision);
    } else {
        webkit_policy_decision_ignore(decision);
    }
    return true;
}

bool WebKitView::onScriptDialog(WebKitScriptDialog* dialog) {
    if (answerScriptDialogItself(dialog)) return true;
    if (!events_.confirm) {
        webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
        return true;
    }
    // Answered later: WebKit waits while we hold a reference to the dialog.
    std::shared_ptr<WebKitScriptDialog> held(webkit_script_dialog_ref(dialog), webkit_script_dialog_unref);
    const char* message = webkit_script_dialog_get_message(dialog);
    ConfirmRequest request{message ? message : "", std::nullopt};
    // The extension answers every subframe's confirm() in the page: this one
    // is the main frame's (or a same-origin subframe calling its parent's).
    if (usesExtension_) request.frame = WebFrameInfo{true, parseURL(webkit_web_view_get_uri(view_.get()))};
    events_.confirm(request, ConfirmReply([held](bool confirmed) {
                        webkit_script_dialog_confirm_set_confirmed(held.get(), confirmed);
                        webkit_script_dialog_close(held.get());
                    }));
    return true;
}

}  // namespace murmo
