#pragma once

// The microphone permission of a desktop without a sound server: restricted,
// the status of a permission the user cannot grant here. The menus and the
// dashboard show it as not granted and offer no request; a request made
// anyway is refused at once.

#include "platform/MicrophonePermission.h"

namespace murmo {

class UnavailableMicrophonePermission final : public MicrophonePermission {
public:
    MicrophoneAuthorizationStatus authorizationStatus() const override {
        return MicrophoneAuthorizationStatus::restricted;
    }
    // The completion runs inside the call, with false.
    void requestAccess(std::function<void(bool granted)> completion) override;
};

}  // namespace murmo
