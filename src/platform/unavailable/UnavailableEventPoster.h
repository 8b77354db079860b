#pragma once

// Posted keys on a desktop that cannot post them: no access to post, no
// event source (so nothing is ever built to post), and asking for access
// grants nothing. A paste or typed text on it fails where it checks access.

#include "platform/EventPoster.h"

namespace murmo {

class UnavailableEventPoster final : public EventPoster {
public:
    bool preflightPostEventAccess() override { return false; }
    std::unique_ptr<KeyboardEventSource> makeEventSource() override;
    // Nothing reaches the session: without a source no event is built to
    // post, and one built elsewhere goes nowhere.
    void post(const KeyboardEvent& event) override;
    bool requestPostEventAccess() override { return false; }
};

}  // namespace murmo
