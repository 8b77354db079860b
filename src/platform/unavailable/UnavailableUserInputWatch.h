#pragma once

// The user input watch of a desktop whose input events cannot be read: it
// gives no monitor, so whoever needs one (live dictation, which pauses on the
// user's own input) does not start.

#include "platform/UserInputWatch.h"

namespace murmo {

class UnavailableUserInputWatch final : public UserInputWatch {
public:
    std::unique_ptr<UserInputMonitor> addGlobalMonitor(Handler handler) override;
};

}  // namespace murmo
