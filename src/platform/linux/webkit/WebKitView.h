#pragma once

// The WebView port on a WebKitGTK 6.0 web view. Script messages travel one
// of two ways, never both (while any of WebKit's own handlers exists, WebKit's
// read-only window.webkit hides the extension's):
//   - Given a folder holding the web-process extension
//     (extension/WebKitExtensionProtocol.h), the view points its own web
//     context at it (and opens it in the sandbox), hands the extension its
//     current handler names at every web-process start and after each add
//     or remove, and receives each post with its frame: messages and
//     confirms carry their frame (a subframe's confirm() answers false in
//     the page and never reaches the view).
//   - Without the folder or the module in it, WebKit's own handlers (the
//     user content manager's): no event carries its frame, and the view
//     logs once that it cannot name frames.
// Navigation targets are unknown either way: no WebKitGTK hook names them.
//
// The view browses in an ephemeral network session: nothing the page stores
// (cookies, caches, local storage) outlives the view. Hardware acceleration
// is off when GTK draws with cairo (GSK_RENDERER=cairo, no GL at all); WebKit
// chooses otherwise.
//
// How the port's promises are kept where WebKit differs:
//   - Scripts run inside a wrapper that settles their result in the page
//     (WebKitScriptWrappers.h): a promise result of evaluateJavaScript() is
//     unsupportedResultType, a function is no value, and WebKit's own 601
//     then only ever means the page went away (pageGone).
//   - callAsyncJavaScript() arguments cross as JSON text, so booleans, null,
//     arrays and U+0000 arrive intact. Their keys must be plain identifiers.
//   - Evaluations pending when the web process ends complete with pageGone
//     exactly once, whether WebKit answers before or after it reports the
//     end; an answer about an earlier page is never delivered.
//   - A handler with reply that is never answered still settles the page's
//     promise, with undefined.
//   - User scripts and handler names are C strings to WebKit: one holding
//     U+0000 is refused (addUserScript fails, the add of a handler returns
//     false) instead of being cut short.
//   - load() sends the headers on the main document's request only; for
//     ignoreLocalCache it adds "Cache-Control: no-cache". A header that
//     holds U+0000, CR or LF fails the load (provisionalLoadFailed, domain
//     kWebKitViewErrorDomain) instead of being sent cut or split.
//   - stopLoading() before WebKit started the load (it then reports nothing)
//     fails the load as cancelled from the loop; likewise a load superseded
//     by another one before it started. stopLoading() after the document
//     arrived, while frames or subresources still load, cuts them short:
//     WebKit reports only "finished", which the view reports as the
//     cancelled failure it is. The "finished" WebKit reports after a failed,
//     superseded or stopped load is not a loadFinished.
//   - A failure before the load committed is provisionalLoadFailed, after it
//     loadFailed; WebKit shows no error page of its own.
//   - A new window is never opened: the owner hears newWindowRequested and
//     the request is ignored.
//   - confirm() waits for the owner's ConfirmReply (false when unset or
//     dropped). Every other dialog, permission, chooser, authentication and
//     the context menu are answered by WebKitPageRefusals.
//
// Main thread only (the GLib loop's). Completions and events run from the
// loop, never inside the call that caused them. The view must not outlive
// `loop`; the widget may outlive the view (the page is then gone).

#include <webkit/webkit.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/WebView.h"
#include "runtime/Logger.h"
#include "runtime/MainLoop.h"
#include "runtime/glib/GLibHandles.h"

namespace murmo {

inline constexpr std::string_view kWebKitViewErrorDomain = "MurmoWebKitView";

enum class WebKitViewErrorCode : long {
    // A header name or value holds U+0000, CR or LF.
    invalidHeader = 1,
};

class WebKitView final : public WebView {
public:
    // `extensionFolder`: the bundle's folder of web-process extensions; none,
    // or one without our module, means WebKit's own handlers.
    explicit WebKitView(MainLoop& loop, std::optional<std::filesystem::path> extensionFolder = std::nullopt,
                        Logger log = Logger("WebKitView"));
    // Pending evaluations complete with pageGone.
    ~WebKitView() override;
    WebKitView(const WebKitView&) = delete;
    WebKitView& operator=(const WebKitView&) = delete;

    // The view's widget for the window; the view keeps its own reference.
    GtkWidget* widget() const;

    bool addScriptMessageHandler(std::string_view name, ScriptMessageHandler handler) override;
    bool addScriptMessageHandlerWithReply(std::string_view name, ScriptMessageHandlerWithReply handler) override;
    void removeScriptMessageHandler(std::string_view name) override;
    WebFrameKnowledge frameKnowledge() const override;
    // Whether messages come through the web-process extension.
    bool usesExtension() const { return usesExtension_; }

    void evaluateJavaScript(std::string_view script, WebScriptCompletion completion) override;
    void callAsyncJavaScript(std::string_view functionBody, const json::Json& arguments,
                             WebScriptCompletion completion) override;
    Result<UserScriptID> addUserScript(std::string_view source) override;
    void removeUserScript(UserScriptID id) override;
    void removeAllUserScripts() override;

    void load(const WebLoadRequest& request) override;
    void stopLoading() override;
    bool isLoading() const override { return loading_; }

    void setEvents(WebViewEvents events) override { events_ = std::move(events); }

private:
    using Handler = std::variant<ScriptMessageHandler, ScriptMessageHandlerWithReply>;
    struct HandlerSlot;
    struct EvaluationCall;
    struct UserScriptRelease {
        void operator()(WebKitUserScript* script) const { webkit_user_script_unref(script); }
    };
    using UserScript = std::unique_ptr<WebKitUserScript, UserScriptRelease>;

    // Where the current load is, as far as finishing it goes.
    enum class LoadPhase {
        idle,
        // load() asked; WebKit has not said STARTED.
        requested,
        provisional,
        committed,
        // Stopped after WebKit started it: WebKit ends it with a failure,
        // or, when its document had arrived (on WebKit's side, perhaps not
        // yet told) and only frames or subresources were loading, with
        // FINISHED and no failure.
        stopped,
        // Failed, stopped or superseded: what WebKit reports next until a
        // new STARTED is about that load.
        ended,
    };

    bool addHandler(std::string_view name, Handler handler);
    bool registerContentManagerHandler(HandlerSlot& slot);
    void deliverMessage(const HandlerSlot& slot, JSCValue* value, WebKitScriptMessageReply* reply);
    // The extension's transport.
    void useExtensionIn(const std::filesystem::path& folder);
    GVariant* handlerSet() const;
    void sendHandlerSet();
    bool onUserMessage(WebKitUserMessage* message);
    void dispatch(const Handler& handler, const ScriptMessage& message, std::shared_ptr<ScriptMessageReply::Sink> sink);
    void startEvaluation(std::string_view wrappedScript, GVariant* arguments, WebScriptCompletion completion);
    void finishEvaluation(std::uint64_t id, WebScriptResult result);
    void failPendingEvaluations();
    void completeLater(WebScriptCompletion completion, WebScriptResult result);
    void failLoadLater(WebLoadError error, bool provisional);
    // Runs a load event now, or from the loop when WebKit raised it inside
    // one of our own calls (load(), stopLoading()).
    void deliver(std::function<void()> event);

    void connectSignals();
    void onLoadChanged(WebKitLoadEvent event);
    void onLoadFailed(WebKitLoadEvent event, const GError* error);
    void onWebProcessTerminated(WebKitWebProcessTerminationReason reason);
    bool onDecidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
    bool onScriptDialog(WebKitScriptDialog* dialog);

    static void evaluationDone(GObject* source, GAsyncResult* result, gpointer data);
    static void asyncCallDone(GObject* source, GAsyncResult* result, gpointer data);

    MainLoop& loop_;
    Logger log_;
    bool usesExtension_ = false;
    std::filesystem::path extensionFolder_;
    glib::Object<WebKitWebContext> context_;
    glib::Object<WebKitNetworkSession> session_;
    glib::Object<WebKitUserContentManager> contentManager_;
    glib::Object<WebKitWebView> view_;
    WebViewEvents events_;

    std::map<std::string, std::unique_ptr<HandlerSlot>, std::less<>> handlers_;
    std::vector<std::pair<UserScriptID, UserScript>> userScripts_;
    UserScriptID nextUserScript_ = 1;

    std::map<std::uint64_t, WebScriptCompletion> pendingEvaluations_;
    std::uint64_t nextEvaluation_ = 1;

    LoadPhase loadPhase_ = LoadPhase::idle;
    bool loading_ = false;
    int callDepth_ = 0;

    // Expires with the view, for work posted to the loop and WebKit's late answers.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace murmo
