#include "coordinator/MicrophoneStream.h"

namespace murmo {

void MicrophoneStream::started(std::string generation) { phase_ = Live{std::move(generation)}; }

void MicrophoneStream::startFailed() {
    if (std::holds_alternative<Live>(phase_)) phase_ = Silent{};
}

bool MicrophoneStream::running() const {
    return std::holds_alternative<Live>(phase_) || std::holds_alternative<Draining>(phase_);
}

bool MicrophoneStream::ending() const {
    return std::holds_alternative<Draining>(phase_) || std::holds_alternative<AwaitingEnd>(phase_);
}

bool MicrophoneStream::carries(const std::string& generation) const {
    if (const auto* live = std::get_if<Live>(&phase_)) return live->generation == generation;
    if (const auto* draining = std::get_if<Draining>(&phase_)) return draining->generation == generation;
    return false;
}

bool MicrophoneStream::drain() {
    auto* live = std::get_if<Live>(&phase_);
    if (!live) return false;
    phase_ = Draining{std::move(live->generation), {}};
    return true;
}

void MicrophoneStream::awaitEnd(EndCompletion completion) {
    if (auto* draining = std::get_if<Draining>(&phase_)) {
        draining->waiters.push_back(std::move(completion));
    } else if (auto* awaiting = std::get_if<AwaitingEnd>(&phase_)) {
        awaiting->waiters.push_back(std::move(completion));
    }
}

void MicrophoneStream::endSent() {
    if (auto* draining = std::get_if<Draining>(&phase_)) phase_ = AwaitingEnd{std::move(draining->waiters)};
}

std::vector<MicrophoneStream::EndCompletion> MicrophoneStream::acknowledged() {
    auto* awaiting = std::get_if<AwaitingEnd>(&phase_);
    if (!awaiting) return {};
    auto waiters = std::move(awaiting->waiters);
    phase_ = Silent{};
    return waiters;
}

std::vector<MicrophoneStream::EndCompletion> MicrophoneStream::cancel() {
    std::vector<EndCompletion> waiters;
    if (auto* draining = std::get_if<Draining>(&phase_)) waiters = std::move(draining->waiters);
    if (auto* awaiting = std::get_if<AwaitingEnd>(&phase_)) waiters = std::move(awaiting->waiters);
    phase_ = Silent{};
    return waiters;
}

}  // namespace murmo
