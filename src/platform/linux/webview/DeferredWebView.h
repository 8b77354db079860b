#pragma once

// A WebView whose real view comes later: the window is made, shown and
// given its handlers, user scripts and first load before the web engine is
// even loaded, and the view the engine makes takes over all of it.
//
// Until attach() the calls are kept in the order they were made and played
// on the attached view in that order; afterwards every call goes straight
// to it. What a caller reads back before then follows the rules the real
// view keeps: a handler name that is empty, holds U+0000 or is taken is
// refused, so is a user script holding U+0000; a load is under way until it
// is stopped or superseded, which fails it as cancelled (loadFailed, from the
// loop), as the real view does with a load it had not started.
//
// fail() says the real view will never come: pending and later evaluations
// complete with pageGone, a pending and every later load fails before it
// commits (provisionalLoadFailed, domain kDeferredWebViewErrorDomain), all
// from the loop. Handlers and scripts are then kept nowhere.
//
// Main thread only. The view must not outlive `loop`.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/WebView.h"
#include "runtime/MainLoop.h"

namespace murmo {

inline constexpr std::string_view kDeferredWebViewErrorDomain = "MurmoDeferredWebView";

enum class DeferredWebViewErrorCode : long {
    // The web engine could not be loaded.
    engineUnavailable = 1,
};

class DeferredWebView final : public WebView {
public:
    explicit DeferredWebView(MainLoop& loop);
    ~DeferredWebView() override;
    DeferredWebView(const DeferredWebView&) = delete;
    DeferredWebView& operator=(const DeferredWebView&) = delete;

    // Hands everything asked so far to `view`, in order, then forwards.
    // Only the first attach() or fail() counts.
    void attach(std::unique_ptr<WebView> view);
    void fail();
    bool isAttached() const { return view_ != nullptr; }
    // Expires with the view.
    std::weak_ptr<const void> lifetime() const { return alive_; }

    bool addScriptMessageHandler(std::string_view name, ScriptMessageHandler handler) override;
    bool addScriptMessageHandlerWithReply(std::string_view name, ScriptMessageHandlerWithReply handler) override;
    void removeScriptMessageHandler(std::string_view name) override;
    // Nothing is known of frames until the real view is there.
    WebFrameKnowledge frameKnowledge() const override;

    void evaluateJavaScript(std::string_view script, WebScriptCompletion completion) override;
    void callAsyncJavaScript(std::string_view functionBody, const json::Json& arguments,
                             WebScriptCompletion completion) override;
    Result<UserScriptID> addUserScript(std::string_view source) override;
    void removeUserScript(UserScriptID id) override;
    void removeAllUserScripts() override;

    void load(const WebLoadRequest& request) override;
    void stopLoading() override;
    bool isLoading() const override;

    void setEvents(WebViewEvents events) override;
    bool canRunPages() const override { return !failed_; }

private:
    using Call = std::function<void(WebView&)>;

    bool isWaiting() const { return !view_ && !failed_; }
    bool acceptsHandlerName(std::string_view name) const;
    void cancelPendingLoadLater();
    void failLoadLater();
    void completeLater(WebScriptCompletion completion, WebScriptResult result);
    void postEvent(std::function<void(const WebViewEvents&)> event);

    MainLoop& loop_;
    std::unique_ptr<WebView> view_;
    bool failed_ = false;
    WebViewEvents events_;
    std::vector<Call> calls_;
    std::vector<WebScriptCompletion> pendingEvaluations_;
    std::set<std::string, std::less<>> handlerNames_;
    // Our script ids, and the real view's once it has them.
    std::vector<std::pair<UserScriptID, std::optional<UserScriptID>>> userScripts_;
    UserScriptID nextUserScript_ = 1;
    std::optional<WebLoadRequest> pendingLoad_;
    std::uint64_t loadsAsked_ = 0;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace murmo
