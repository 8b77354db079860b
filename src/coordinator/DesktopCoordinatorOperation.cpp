// The running shortcut operation as a whole: its one clearing, its timing
// log, and what pause and shutdown do to it and to a shortcut capture.

#include "coordinator/DesktopCoordinator.h"

namespace murmo {

namespace {

// Milliseconds since `reference`, or -1 when there is none yet or it lies
// after `at`.
double millisecondsSince(const std::optional<MonotonicTime>& reference, MonotonicTime at) {
    if (!reference || *reference > at) return -1;
    return toMilliseconds(at - *reference);
}

}  // namespace

ShortcutOperation* DesktopCoordinator::currentOperation(const std::string& operationID) {
    auto* operation = shortcutOperation();
    return operation && operation->operationID == operationID ? operation : nullptr;
}

void DesktopCoordinator::clearOperation() {
    auto* operation = shortcutOperation();
    auto* dictation = operation ? operation->dictation() : nullptr;
    if (dictation && dictation->liveWriter) dictation->liveWriter->stop();
    focusCaptureState_.reset();
    if (dictation && dictation->internalDictation && cancelInternalDictation) {
        cancelInternalDictation(operation->operationID);
    }
    if (operation && !operation->stream.silent()) finishNativeAudio(operation->operationID, true);
    // Its capture in flight is cancelled before the operation goes.
    if (dictation) dictation->forgetTarget();
    if (operation) running_ = NoOperation{};
    if (pendingShortcutSettings_) applyShortcutSettings(*std::exchange(pendingShortcutSettings_, std::nullopt));
}

void DesktopCoordinator::logNativeTiming(std::string_view stage, MonotonicTime at, const std::string& operationID,
                                         std::optional<MonotonicTime> sourceTime) const {
    const auto* operation = shortcutOperation();
    const auto* released = operation ? operation->released() : nullptr;
    writeNativeTiming(stage, at, operationID, sourceTime, released ? std::optional(released->at) : std::nullopt);
}

void DesktopCoordinator::logReleaseTiming(std::string_view stage, MonotonicTime releasedAt,
                                          const std::string& operationID,
                                          std::optional<MonotonicTime> sourceTime) const {
    writeNativeTiming(stage, releasedAt, operationID, sourceTime,
                      shortcutOperation() ? std::optional(releasedAt) : std::nullopt);
}

void DesktopCoordinator::writeNativeTiming(std::string_view stage, MonotonicTime at, const std::string& operationID,
                                           std::optional<MonotonicTime> sourceTime,
                                           std::optional<MonotonicTime> releasedAt) const {
    const auto* operation = shortcutOperation();
    const auto* dictation = operation ? operation->dictation() : nullptr;
    deliveryLog_.notice(
        "Native timing purpose={} stage={} operation={} monotonic_ns={} source_monotonic_ns={} since_fn_ms={} "
        "since_release_ms={} since_final_ms={}",
        logPublic(rawValue(operation ? operation->mode() : OperationMode::dictation)), logPublic(stage),
        logHashed(operationID), logPublic(toUptimeNanoseconds(at)),
        logPublic(sourceTime ? toUptimeNanoseconds(*sourceTime) : 0),
        logPublic(millisecondsSince(operation ? std::optional(operation->pressedAt) : std::nullopt, at)),
        logPublic(millisecondsSince(releasedAt, at)),
        logPublic(millisecondsSince(dictation ? dictation->finalReceivedAt() : std::nullopt, at)));
}

void DesktopCoordinator::finishOperationSound(DictationFeedbackTerminalOutcome outcome) {
    if (const auto* operation = shortcutOperation()) soundFeedback_->finish(operation->operationID, outcome);
}

void DesktopCoordinator::cancelOpenOperationForShutdown() {
    const auto* operation = shortcutOperation();
    if (!operation) return;
    const auto operationID = operation->operationID;
    const bool agent = operation->isAgent();
    finishOperationSound(DictationFeedbackTerminalOutcome::cancelled);
    finishNativeAudio(operationID, true);
    if (agent) {
        client_->cancelAgentOperation(operationID);
    } else {
        client_->cancelDictationSynchronously(operationID, kSynchronousCancelTimeout);
    }
}

void DesktopCoordinator::cancelShortcutCaptureForPause() {
    if (!shortcutCapture_) return;
    client_->cancelShortcutCapture(shortcutCapture_->captureID(), "cancelled");
    finishShortcutCapture(true);
}

void DesktopCoordinator::endShortcutCaptureForShutdown() {
    if (!shortcutCapture_) return;
    shortcutCapture_->stopListening();
    client_->cancelShortcutCapture(shortcutCapture_->captureID(), "shutdown");
    shortcutCapture_.reset();
    shortcutCaptureRunningChanged();
}

}  // namespace murmo
