#pragma once

// The audio hardware of a desktop without a sound server: the system lists
// no device and has no default one; a query about any device fails, as one
// about a vanished device does.

#include "platform/AudioDevices.h"

namespace murmo {

class UnavailableAudioDevices final : public AudioDevices {
public:
    // An empty list: a successful read that finds nothing.
    std::optional<std::vector<AudioDeviceID>> deviceIDs() const override;
    std::optional<bool> isAlive(AudioDeviceID device) const override;
    std::optional<std::size_t> inputStreamCount(AudioDeviceID device) const override;
    std::optional<std::string> name(AudioDeviceID device) const override;
    std::optional<AudioTransportType> transportType(AudioDeviceID device) const override;
    // 0, no device.
    std::optional<AudioDeviceID> defaultDevice(DefaultAudioDevice which) const override;
};

}  // namespace murmo
