#include "coordinator/ShortcutDictation.h"

namespace murmo {

bool ShortcutDictation::capturing() const {
    return std::holds_alternative<Capturing>(target) || std::holds_alternative<ReleaseCapturing>(target) ||
           std::holds_alternative<RetryingForFinal>(target);
}

bool ShortcutDictation::holdsFinalText() const {
    if (const auto* releasing = std::get_if<ReleaseCapturing>(&target)) return releasing->pendingFinalText.has_value();
    return std::holds_alternative<RetryingForFinal>(target);
}

std::optional<MonotonicTime> ShortcutDictation::finalReceivedAt() const {
    const auto* received = std::get_if<FinalReceived>(&transcript);
    return received ? std::optional(received->at) : std::nullopt;
}

const FocusTargetSnapshot* ShortcutDictation::capturedTarget() const {
    const auto* captured = std::get_if<Captured>(&target);
    return captured ? &captured->snapshot : nullptr;
}

const ShortcutDictation::CaptureFailed* ShortcutDictation::captureFailure() const {
    return std::get_if<CaptureFailed>(&target);
}

std::optional<FocusHostPin> ShortcutDictation::capturePin() const {
    if (const auto* capturing = std::get_if<Capturing>(&target)) return capturing->pin;
    if (const auto* retrying = std::get_if<RetryingForFinal>(&target)) return retrying->pin;
    if (const auto* failed = std::get_if<CaptureFailed>(&target)) return failed->host;
    return std::nullopt;
}

void ShortcutDictation::captureEnded() {
    if (auto* capturing = std::get_if<Capturing>(&target)) capturing->task.finished();
    if (auto* retrying = std::get_if<RetryingForFinal>(&target)) retrying->task.finished();
}

}  // namespace murmo
