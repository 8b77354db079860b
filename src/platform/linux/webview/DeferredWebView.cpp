#include "platform/linux/webview/DeferredWebView.h"

#include <algorithm>
#include <utility>

namespace murmo {

namespace {

Error pageGone() {
    return Error(std::string(kWebScriptErrorDomain), static_cast<long>(WebScriptErrorCode::pageGone),
                 "The page went away");
}

WebLoadError cancelledLoad() {
    return WebLoadError{.domain = std::string(kDeferredWebViewErrorDomain), .code = 0, .cancelled = true};
}

WebLoadError engineUnavailable() {
    return WebLoadError{.domain = std::string(kDeferredWebViewErrorDomain),
                        .code = static_cast<long>(DeferredWebViewErrorCode::engineUnavailable)};
}

}  // namespace

DeferredWebView::DeferredWebView(MainLoop& loop) : loop_(loop) {}

DeferredWebView::~DeferredWebView() {
    // What never reached a page is answered the way a closed page answers.
    if (!view_) fail();
}

void DeferredWebView::attach(std::unique_ptr<WebView> view) {
    if (!isWaiting() || !view) return;
    view_ = std::move(view);
    view_->setEvents(events_);
    auto calls = std::exchange(calls_, {});
    for (auto& call : calls) call(*view_);
}

void DeferredWebView::fail() {
    if (!isWaiting()) return;
    failed_ = true;
    calls_.clear();
    handlerNames_.clear();
    userScripts_.clear();
    for (auto& completion : std::exchange(pendingEvaluations_, {})) {
        if (completion) completeLater(std::move(completion), std::unexpected(pageGone()));
    }
    if (std::exchange(pendingLoad_, std::nullopt)) failLoadLater();
}

// ---- Handlers -----------------------------------------------------------------------------

bool DeferredWebView::acceptsHandlerName(std::string_view name) const {
    return !name.empty() && name.find('\0') == name.npos && !handlerNames_.contains(name);
}

bool DeferredWebView::addScriptMessageHandler(std::string_view name, ScriptMessageHandler handler) {
    if (view_) return view_->addScriptMessageHandler(name, std::move(handler));
    if (failed_ || !acceptsHandlerName(name)) return false;
    handlerNames_.emplace(name);
    calls_.push_back([name = std::string(name), handler = std::move(handler)](WebView& view) mutable {
        view.addScriptMessageHandler(name, std::move(handler));
    });
    return true;
}

bool DeferredWebView::addScriptMessageHandlerWithReply(std::string_view name, ScriptMessageHandlerWithReply handler) {
    if (view_) return view_->addScriptMessageHandlerWithReply(name, std::move(handler));
    if (failed_ || !acceptsHandlerName(name)) return false;
    handlerNames_.emplace(name);
    calls_.push_back([name = std::string(name), handler = std::move(handler)](WebView& view) mutable {
        view.addScriptMessageHandlerWithReply(name, std::move(handler));
    });
    return true;
}

void DeferredWebView::removeScriptMessageHandler(std::string_view name) {
    if (view_) return view_->removeScriptMessageHandler(name);
    if (failed_) return;
    if (const auto found = handlerNames_.find(name); found != handlerNames_.end()) handlerNames_.erase(found);
    calls_.push_back([name = std::string(name)](WebView& view) { view.removeScriptMessageHandler(name); });
}

WebFrameKnowledge DeferredWebView::frameKnowledge() const {
    return view_ ? view_->frameKnowledge() : WebFrameKnowledge{};
}

// ---- Scripts ------------------------------------------------------------------------------

void DeferredWebView::evaluateJavaScript(std::string_view script, WebScriptCompletion completion) {
    if (view_) return view_->evaluateJavaScript(script, std::move(completion));
    if (failed_) return completeLater(std::move(completion), std::unexpected(pageGone()));
    const auto index = pendingEvaluations_.size();
    pendingEvaluations_.push_back(std::move(completion));
    calls_.push_back([this, index, script = std::string(script)](WebView& view) {
        view.evaluateJavaScript(script, std::exchange(pendingEvaluations_[index], {}));
    });
}

void DeferredWebView::callAsyncJavaScript(std::string_view functionBody, const json::Json& arguments,
                                          WebScriptCompletion completion) {
    if (view_) return view_->callAsyncJavaScript(functionBody, arguments, std::move(completion));
    if (failed_) return completeLater(std::move(completion), std::unexpected(pageGone()));
    const auto index = pendingEvaluations_.size();
    pendingEvaluations_.push_back(std::move(completion));
    calls_.push_back([this, index, body = std::string(functionBody), arguments](WebView& view) {
        view.callAsyncJavaScript(body, arguments, std::exchange(pendingEvaluations_[index], {}));
    });
}

Result<UserScriptID> DeferredWebView::addUserScript(std::string_view source) {
    if (source.find('\0') != source.npos) {
        return std::unexpected(Error(std::string(kWebScriptErrorDomain),
                                     static_cast<long>(WebScriptErrorCode::scriptFailed),
                                     "A user script cannot hold U+0000 (WebKit would cut it)"));
    }
    if (failed_) return std::unexpected(pageGone());
    const auto id = nextUserScript_++;
    if (view_) {
        auto added = view_->addUserScript(source);
        if (!added) return std::unexpected(added.error());
        userScripts_.emplace_back(id, *added);
        return id;
    }
    userScripts_.emplace_back(id, std::nullopt);
    calls_.push_back([this, id, source = std::string(source)](WebView& view) {
        auto added = view.addUserScript(source);
        const auto entry = std::ranges::find(userScripts_, id, &decltype(userScripts_)::value_type::first);
        if (added && entry != userScripts_.end()) entry->second = *added;
    });
    return id;
}

void DeferredWebView::removeUserScript(UserScriptID id) {
    if (failed_) return;
    auto forget = [this, id](WebView& view) {
        const auto entry = std::ranges::find(userScripts_, id, &decltype(userScripts_)::value_type::first);
        if (entry == userScripts_.end()) return;
        if (entry->second) view.removeUserScript(*entry->second);
        userScripts_.erase(entry);
    };
    if (view_) return forget(*view_);
    calls_.push_back(std::move(forget));
}

void DeferredWebView::removeAllUserScripts() {
    if (failed_) return;
    if (view_) {
        userScripts_.clear();
        return view_->removeAllUserScripts();
    }
    calls_.push_back([this](WebView& view) {
        userScripts_.clear();
        view.removeAllUserScripts();
    });
}

// ---- Loading ------------------------------------------------------------------------------

void DeferredWebView::load(const WebLoadRequest& request) {
    if (view_) return view_->load(request);
    if (failed_) return failLoadLater();
    // A load superseded before it started fails as cancelled.
    if (pendingLoad_) cancelPendingLoadLater();
    pendingLoad_ = request;
    const auto serial = ++loadsAsked_;
    calls_.push_back([this, serial](WebView& view) {
        // Only the last load asked, if it was not stopped.
        if (serial != loadsAsked_) return;
        if (auto request = std::exchange(pendingLoad_, std::nullopt)) view.load(*request);
    });
}

void DeferredWebView::stopLoading() {
    if (view_) return view_->stopLoading();
    if (!pendingLoad_) return;
    pendingLoad_.reset();
    cancelPendingLoadLater();
}

bool DeferredWebView::isLoading() const { return view_ ? view_->isLoading() : pendingLoad_.has_value(); }

void DeferredWebView::setEvents(WebViewEvents events) {
    events_ = std::move(events);
    if (view_) view_->setEvents(events_);
}

// ---- From the loop ------------------------------------------------------------------------

void DeferredWebView::cancelPendingLoadLater() {
    postEvent([](const WebViewEvents& events) {
        if (events.loadFailed) events.loadFailed(cancelledLoad());
    });
}

void DeferredWebView::failLoadLater() {
    postEvent([](const WebViewEvents& events) {
        if (events.provisionalLoadFailed) events.provisionalLoadFailed(engineUnavailable());
    });
}

void DeferredWebView::postEvent(std::function<void(const WebViewEvents&)> event) {
    loop_.post([this, alive = std::weak_ptr<int>(alive_), event = std::move(event)] {
        if (!alive.expired()) event(events_);
    });
}

void DeferredWebView::completeLater(WebScriptCompletion completion, WebScriptResult result) {
    if (!completion) return;
    loop_.post(
        [completion = std::move(completion), result = std::move(result)]() mutable { completion(std::move(result)); });
}

}  // namespace murmo
