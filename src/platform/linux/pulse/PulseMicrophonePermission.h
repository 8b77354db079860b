#pragma once

// Microphone permission on a PulseAudio desktop. The sound server asks no
// application for consent, so there is nothing to request: access is
// authorized while the server is reachable and offers an input device (a
// source that is not a monitor), and restricted otherwise, which the user
// cannot change from here. requestAccess() answers that state without
// prompting. The status follows the server: it turns restricted when the
// server goes (or its last input device does) and authorized again when it
// comes back, and each turn is announced on the main loop.

#include <memory>

#include "platform/AudioDevices.h"
#include "platform/MicrophonePermission.h"
#include "platform/linux/pulse/PulseAudioContext.h"
#include "runtime/MainLoop.h"

namespace murmo {

class PulseAudioDevices;

class PulseMicrophonePermission final : public MicrophonePermission {
public:
    // `devices` null: the server could not be reached. The status is read
    // from `devices`; its changes are announced as `changes` (the server's
    // devices, usually the same) reports them, and never without it.
    PulseMicrophonePermission(MainLoop& mainLoop, std::shared_ptr<const AudioDevices> devices,
                              const std::shared_ptr<PulseAudioDevices>& changes = nullptr);
    ~PulseMicrophonePermission() override;
    PulseMicrophonePermission(const PulseMicrophonePermission&) = delete;
    PulseMicrophonePermission& operator=(const PulseMicrophonePermission&) = delete;

    // Any thread; reads the devices' snapshot, never the server.
    MicrophoneAuthorizationStatus authorizationStatus() const override;
    // Posts the completion to the main loop, granted when authorized.
    void requestAccess(std::function<void(bool granted)> completion) override;
    ObserverHandle observeStatusChanges(std::function<void()> onChange) override;

private:
    class Announcer;

    MainLoop& mainLoop_;
    std::shared_ptr<const AudioDevices> devices_;
    std::shared_ptr<Announcer> announcer_;
    // Last: gone first, so no device change reaches the announcer after.
    std::unique_ptr<PulseAudioContext::Observation> deviceChanges_;
};

}  // namespace murmo
