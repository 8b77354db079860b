#include "coordinator/ShortcutCaptureSession.h"

namespace murmo {

ShortcutCaptureSession::ShortcutCaptureSession(std::string captureID, ShortcutPurpose purpose,
                                               std::shared_ptr<ShortcutCaptureMonitor> monitor)
    : captureID_(std::move(captureID)), purpose_(purpose), phase_(Listening{std::move(monitor), Timer()}) {}

ShortcutCaptureSession::~ShortcutCaptureSession() { stopListening(); }

ShortcutCaptureMonitor::StartResult ShortcutCaptureSession::listen(ShortcutCaptureMonitor::ActionCallback onAction) {
    auto* listening = std::get_if<Listening>(&phase_);
    if (!listening) return {};
    listening->monitor->onAction = std::move(onAction);
    return listening->monitor->start();
}

void ShortcutCaptureSession::setTimeout(Timer timeout) {
    if (auto* listening = std::get_if<Listening>(&phase_)) listening->timeout = std::move(timeout);
}

void ShortcutCaptureSession::stopListening() {
    auto* listening = std::get_if<Listening>(&phase_);
    if (!listening) return;
    listening->timeout.cancel();
    listening->monitor->stop();
    phase_ = AwaitingEngine{};
}

}  // namespace murmo
