// The bound on the wait after a release: an operation the engine has not
// ended by its deadline is cancelled, and the user told.

#include "coordinator/DesktopCoordinator.h"
#include "coordinator/DictationTimingMetrics.h"

namespace murmo {

void DesktopCoordinator::armProcessingWatchdog(const std::string& operationID, MonotonicTime releasedAt) {
    auto* operation = currentOperation(operationID);
    if (!operation) return;
    const auto current = now();
    const double recordingSeconds = std::max(0.0, Seconds(current - operation->recordingStartedAt).count());
    // The deadline is fixed at the first arming, which is the release; a
    // later one only restarts the timer towards it.
    if (!operation->released()) {
        const Seconds allowance(DictationTimingMetrics::processingWatchdogSecondsFor(recordingSeconds));
        operation->phase =
            ShortcutOperation::Released{.at = releasedAt,
                                        .watchdogDeadline = current + std::chrono::duration_cast<Duration>(allowance),
                                        .watchdog = {}};
    }
    auto& released = *operation->released();
    released.watchdog.cancel();
    const Duration remaining = std::max<Duration>(released.watchdogDeadline - current, std::chrono::milliseconds(1));
    deliveryLog_.notice("Processing watchdog armed purpose={} operation={} recording_seconds={} remaining_seconds={}",
                        logPublic(rawValue(operation->mode())), logHashed(operationID), logPublic(recordingSeconds),
                        logPublic(Seconds(remaining).count()));
    std::weak_ptr<DesktopCoordinator> weak = weak_from_this();
    released.watchdog = ports_.loop.after(remaining, [weak, operationID] {
        if (auto self = weak.lock()) self->processingWatchdogFired(operationID);
    });
}

void DesktopCoordinator::processingWatchdogFired(const std::string& operationID) {
    // An operation already being cancelled, or never released, is left alone.
    auto* operation = currentOperation(operationID);
    if (!operation || operation->terminal.intent() != TerminalIntent::release) return;
    auto message = operation->isAgent() ? strings().agentCouldNotComplete() : strings().dictationTimedOut();
    finishOperationSound(DictationFeedbackTerminalOutcome::error);
    showOperationFailure(message, operation->mode());
    requestCancelForFailure(std::move(message));
}

}  // namespace murmo
