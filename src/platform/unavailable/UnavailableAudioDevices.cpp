#include "platform/unavailable/UnavailableAudioDevices.h"

namespace murmo {

std::optional<std::vector<AudioDeviceID>> UnavailableAudioDevices::deviceIDs() const {
    return std::vector<AudioDeviceID>{};
}

std::optional<bool> UnavailableAudioDevices::isAlive(AudioDeviceID) const { return std::nullopt; }

std::optional<std::size_t> UnavailableAudioDevices::inputStreamCount(AudioDeviceID) const { return std::nullopt; }

std::optional<std::string> UnavailableAudioDevices::name(AudioDeviceID) const { return std::nullopt; }

std::optional<AudioTransportType> UnavailableAudioDevices::transportType(AudioDeviceID) const { return std::nullopt; }

std::optional<AudioDeviceID> UnavailableAudioDevices::defaultDevice(DefaultAudioDevice) const {
    return AudioDeviceID{0};
}

}  // namespace murmo
