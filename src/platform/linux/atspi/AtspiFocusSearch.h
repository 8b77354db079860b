#pragma once

// Finds focus by walking the accessible tree, for focus the tracker has not
// seen (it existed before the tracker started, or its event was lost). Every
// walk stops at the deadline and after a bounded number of objects.

#include <string>
#include <vector>

#include "platform/Accessibility.h"
#include "platform/linux/atspi/AtspiObjects.h"

namespace murmo {

class AtspiFocusSearch {
public:
    explicit AtspiFocusSearch(AtspiObjects& objects) : objects_(objects) {}

    // The application's window that holds the ACTIVE state; noValue when none
    // does.
    AXResult<AtspiObjectPath> activeWindow(const std::string& applicationBusName, const AtspiDeadline& deadline);
    // The messages activeWindow() starts with, to be sent ahead of it.
    std::vector<AtspiMessage> activeWindowQuestions(const std::string& applicationBusName) const;
    // The object holding the FOCUSED state in the application's active
    // window; noValue when it has none.
    AXResult<AtspiObjectPath> focusedIn(const std::string& applicationBusName, const AtspiDeadline& deadline);
    // The first object holding the FOCUSED state below `root` (breadth
    // first; subtrees that manage their own descendants are not entered).
    AXResult<AtspiObjectPath> focusedBelow(const AtspiObjectPath& root, const AtspiDeadline& deadline);

private:
    // The windows of the application last asked, in the order it gave them.
    struct KnownWindows {
        std::string applicationBusName;
        std::vector<AtspiObjectPath> windows;
    };

    std::vector<AtspiMessage> windowQuestions(const AtspiObjectPath& root) const;
    static std::vector<AtspiMessage> stateQuestions(const std::vector<AtspiObjectPath>& objects);

    AtspiObjects& objects_;
    KnownWindows knownWindows_;
};

}  // namespace murmo
