#include "platform/linux/atspi/AtspiFocusSearch.h"

#include <atspi/atspi-constants.h>

#include <deque>
#include <vector>

#include "platform/linux/atspi/AtspiBatch.h"

namespace murmo {

namespace {

// Beyond this many objects a window is too large to walk on demand.
constexpr int kMaximumVisitedObjects = 2000;

constexpr std::uint64_t bit(AtspiStateType state) { return std::uint64_t{1} << static_cast<unsigned>(state); }

}  // namespace

AXResult<AtspiObjectPath> AtspiFocusSearch::activeWindow(const std::string& applicationBusName,
                                                         const AtspiDeadline& deadline) {
    const AtspiObjectPath root{applicationBusName, ATSPI_DBUS_PATH_ROOT};
    AtspiBus::Batch batch(objects_.bus());
    // The windows this application had when last asked are most likely the
    // ones it has now: their questions go out with the count's, so one round
    // trip usually answers everything. Each answer is to the very message the
    // walk below sends; whatever the application changed is asked anew.
    batch.send(windowQuestions(root), deadline);
    auto windows = objects_.children(root, deadline);
    if (!windows.value) return {windows.error, std::nullopt};
    knownWindows_ = KnownWindows{applicationBusName, *windows.value};
    // Every window's state asked at once: one round trip, not one a window.
    // The loop below reads the replies in order, as it would have asked.
    batch.send(stateQuestions(*windows.value), deadline);
    for (const auto& window : *windows.value) {
        auto states = objects_.states(window, deadline);
        if (states.error == axerror::cannotComplete) return {states.error, std::nullopt};
        if (states.value && (*states.value & bit(ATSPI_STATE_ACTIVE)) != 0) return {axerror::success, window};
    }
    return {axerror::noValue, std::nullopt};
}

std::vector<AtspiMessage> AtspiFocusSearch::activeWindowQuestions(const std::string& applicationBusName) const {
    return windowQuestions(AtspiObjectPath{applicationBusName, ATSPI_DBUS_PATH_ROOT});
}

std::vector<AtspiMessage> AtspiFocusSearch::windowQuestions(const AtspiObjectPath& root) const {
    std::vector<AtspiMessage> questions;
    questions.push_back(AtspiObjects::childCountQuestion(root));
    if (knownWindows_.applicationBusName != root.busName) return questions;
    const auto& windows = knownWindows_.windows;
    for (auto& question : AtspiObjects::childQuestions(root, static_cast<std::int32_t>(windows.size()))) {
        questions.push_back(std::move(question));
    }
    for (auto& question : stateQuestions(windows)) questions.push_back(std::move(question));
    return questions;
}

std::vector<AtspiMessage> AtspiFocusSearch::stateQuestions(const std::vector<AtspiObjectPath>& objects) {
    std::vector<AtspiMessage> questions;
    for (const auto& object : objects) {
        questions.push_back(AtspiMessage::call(object, ATSPI_DBUS_INTERFACE_ACCESSIBLE, "GetState", nullptr, "(au)"));
    }
    return questions;
}

AXResult<AtspiObjectPath> AtspiFocusSearch::focusedIn(const std::string& applicationBusName,
                                                      const AtspiDeadline& deadline) {
    auto window = activeWindow(applicationBusName, deadline);
    if (!window.value) return window;
    return focusedBelow(*window.value, deadline);
}

AXResult<AtspiObjectPath> AtspiFocusSearch::focusedBelow(const AtspiObjectPath& root, const AtspiDeadline& deadline) {
    std::deque<AtspiObjectPath> pending{root};
    for (int visited = 0; !pending.empty() && visited < kMaximumVisitedObjects; ++visited) {
        const auto object = std::move(pending.front());
        pending.pop_front();
        auto states = objects_.states(object, deadline);
        if (states.error == axerror::cannotComplete) return {states.error, std::nullopt};
        if (!states.value) continue;  // gone while we walked
        if ((*states.value & bit(ATSPI_STATE_FOCUSED)) != 0) return {axerror::success, object};
        if ((*states.value & bit(ATSPI_STATE_MANAGES_DESCENDANTS)) != 0) continue;
        auto children = objects_.children(object, deadline);
        if (children.error == axerror::cannotComplete) return {children.error, std::nullopt};
        if (!children.value) continue;
        for (auto& child : *children.value) pending.push_back(std::move(child));
    }
    return {axerror::noValue, std::nullopt};
}

}  // namespace murmo
