#pragma once

// The page the stand-in engine serves as the application's dashboard. It
// says plainly that it is the stand-in; it asks the preferences bridge
// ("murmoNativePreferences") for the snapshot when it loads and shows the
// interface language and the appearance, with a button for each that steps
// it to the next value through the same bridge and shows the state answered;
// a refused or missing bridge is shown on the page. Its "Keep me open"
// checkbox decides what window.dorvexPrepareToClose() answers when the
// application asks before quitting: true unless it is ticked. While "Hold the
// close question" is ticked the page never answers; a box the page alone
// ticks, "Asked whether it may close", shows that the question came.
//
// The page and its script are kept in page/ and built in unchanged.

#include <string_view>

namespace murmo {

// The whole HTML document, its script inline (UTF-8).
std::string_view standInDashboardPage();
// The script alone, as it stands inside the page.
std::string_view standInDashboardScript();

}  // namespace murmo
