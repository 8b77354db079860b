#pragma once

#include <functional>

#include "runtime/ObserverHandle.h"

namespace murmo {

// The system's numbers; a status outside them may be reported too.
enum class MicrophoneAuthorizationStatus : int { notDetermined = 0, restricted = 1, denied = 2, authorized = 3 };

// The system's record of whether this application may capture the microphone.
class MicrophonePermission {
public:
    virtual ~MicrophonePermission() = default;
    // Reads the status without ever prompting the user. Any thread.
    virtual MicrophoneAuthorizationStatus authorizationStatus() const = 0;
    // Asks the user for access when the status is not determined. The
    // completion runs once, on a thread of the system's choosing, with
    // whether access was granted.
    virtual void requestAccess(std::function<void(bool granted)> completion) = 0;
    // Main thread: calls `onChange` on the main thread, while the handle
    // lives, each time the status changed without a request (the system
    // took the microphone away or gave it back). A system whose status
    // changes only through requests never calls it.
    virtual ObserverHandle observeStatusChanges(std::function<void()> onChange) {
        (void)onChange;
        return {};
    }
};

}  // namespace murmo
