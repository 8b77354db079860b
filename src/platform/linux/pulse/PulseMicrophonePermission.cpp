#include "platform/linux/pulse/PulseMicrophonePermission.h"

#include <algorithm>

#include "platform/linux/pulse/PulseAudioDevices.h"
#include "runtime/ObserverList.h"

namespace murmo {

namespace {

MicrophoneAuthorizationStatus statusOf(const AudioDevices* devices) {
    if (!devices) return MicrophoneAuthorizationStatus::restricted;
    const auto ids = devices->deviceIDs();
    if (!ids) return MicrophoneAuthorizationStatus::restricted;
    const bool hasInput = std::ranges::any_of(*ids, [&](AudioDeviceID id) {
        const auto streams = devices->inputStreamCount(id);
        return streams && *streams > 0;
    });
    return hasInput ? MicrophoneAuthorizationStatus::authorized : MicrophoneAuthorizationStatus::restricted;
}

}  // namespace

// The main loop's side: the status last told and who to tell. A burst of
// device changes (a server read whole again) is told once, when the status
// it ends in differs.
class PulseMicrophonePermission::Announcer {
public:
    explicit Announcer(std::shared_ptr<const AudioDevices> devices)
        : devices_(std::move(devices)), told_(statusOf(devices_.get())) {}

    ObserverHandle add(std::function<void()> onChange) { return observers_.add(std::move(onChange)); }

    void check() {
        const auto now = statusOf(devices_.get());
        if (now == told_) return;
        told_ = now;
        observers_.notify();
    }

private:
    std::shared_ptr<const AudioDevices> devices_;
    MicrophoneAuthorizationStatus told_;
    ObserverList<> observers_;
};

PulseMicrophonePermission::PulseMicrophonePermission(MainLoop& mainLoop, std::shared_ptr<const AudioDevices> devices,
                                                     const std::shared_ptr<PulseAudioDevices>& changes)
    : mainLoop_(mainLoop), devices_(std::move(devices)), announcer_(std::make_shared<Announcer>(devices_)) {
    if (!changes) return;
    deviceChanges_ = changes->observeChanges([&mainLoop, weak = std::weak_ptr<Announcer>(announcer_)] {
        mainLoop.post([weak] {
            if (const auto announcer = weak.lock()) announcer->check();
        });
    });
}

PulseMicrophonePermission::~PulseMicrophonePermission() = default;

MicrophoneAuthorizationStatus PulseMicrophonePermission::authorizationStatus() const {
    return statusOf(devices_.get());
}

void PulseMicrophonePermission::requestAccess(std::function<void(bool granted)> completion) {
    if (!completion) return;
    const bool granted = authorizationStatus() == MicrophoneAuthorizationStatus::authorized;
    mainLoop_.post([completion = std::move(completion), granted] { completion(granted); });
}

ObserverHandle PulseMicrophonePermission::observeStatusChanges(std::function<void()> onChange) {
    return announcer_->add(std::move(onChange));
}

}  // namespace murmo
