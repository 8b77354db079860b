#include "shell/dashboard/DashboardNavigationPolicy.h"

#include <string_view>

#include "runtime/AsciiText.h"
#include "shell/bridges/BridgeMessageRules.h"

namespace murmo {

namespace {

constexpr std::string_view kEmptyPage = "about:blank";

bool isEmptyPage(const URL& url) { return url.text() == kEmptyPage; }

bool isPageMadeContent(const URL& url) {
    const auto scheme = asciiLowercased(url.scheme());
    return scheme == "blob" || scheme == "data";
}

}  // namespace

bool DashboardNavigationPolicy::isInternalNavigation(const URL& url, bool isMainFrame) const {
    if (isEmptyPage(url)) return true;
    // Embedded frames of the page may show content the page made itself.
    if (!isMainFrame && isPageMadeContent(url)) return true;
    const auto scheme = asciiLowercased(url.scheme());
    // An absent host reads as empty: two absent hosts are equal, one absent
    // and one present are not.
    return scheme == asciiLowercased(coreURL_.scheme()) &&
           asciiLowercased(url.host()) == asciiLowercased(coreURL_.host()) &&
           effectivePort(url) == effectivePort(coreURL_);
}

DashboardNavigationDecision DashboardNavigationPolicy::decideNavigation(const NavigationAction& action) const {
    if (!action.url) return {};
    // The response tells whether this is the main frame's document.
    const bool frameDecidedLater = action.target == NavigationTarget::unknown && isPageMadeContent(*action.url);
    if (frameDecidedLater || isInternalNavigation(*action.url, action.targetsMainFrame())) {
        return {PolicyVerdict::allow, std::nullopt};
    }
    if (opensOutside(*action.url)) return {PolicyVerdict::ignore, action.url};
    return {};
}

PolicyVerdict DashboardNavigationPolicy::decideResponse(const NavigationResponse& response) const {
    const bool pageMadeMainDocument = response.isMainFrame && response.url && isPageMadeContent(*response.url);
    return pageMadeMainDocument ? PolicyVerdict::ignore : PolicyVerdict::allow;
}

DashboardNewWindowDecision DashboardNavigationPolicy::decideNewWindow(const NavigationAction& action) const {
    using Action = DashboardNewWindowDecision::Action;
    if (action.target != NavigationTarget::none || !action.url) return {};
    const URL& url = *action.url;
    if (isEmptyPage(url)) return {};
    if (isInternalNavigation(url, true)) return {Action::loadInView, url};
    if (opensOutside(url)) return {Action::openOutside, url};
    return {};
}

bool DashboardNavigationPolicy::allowsConfirm(const ConfirmRequest& request) const {
    if (!request.isFromMainFrame()) return false;
    const auto& url = request.frame->requestURL;
    return url && isInternalNavigation(*url, true);
}

bool DashboardNavigationPolicy::opensOutside(const URL& url) {
    const auto scheme = asciiLowercased(url.scheme());
    return scheme == "http" || scheme == "https" || scheme == "mailto";
}

}  // namespace murmo
