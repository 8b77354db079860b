// The key release: where the text is to land, taken at the instant the user
// stopped speaking, and the end of the microphone stream that every release
// waits for.

#include "coordinator/DesktopCoordinator.h"

namespace murmo {

void DesktopCoordinator::captureDeliveryTargetAtRelease() {
    // Agent operations have no delivery target.
    if (!operation_.operationID || !operation_.targetID || operation_.operationMode == OperationMode::agent) return;
    const auto generation = focusCaptureState_.beginReleaseCapture();
    if (!generation) return;
    const auto operationID = *operation_.operationID;
    const auto targetID = *operation_.targetID;
    const auto boundary = FocusReleaseBoundary::take(ports_.workspace, ports_.inputActivity);

    finishNativeAudio(operationID, false);
    forgetTargetCapture();
    if (operation_.operationMode == OperationMode::pending) {
        resolvePendingOperationMode(OperationMode::dictation, operationID);
    }
    if (std::exchange(operation_.internalDictation, false) && cancelInternalDictation) {
        cancelInternalDictation(operationID);
    }
    if (!boundary.stillMatches(ports_.workspace, ports_.inputActivity)) {
        operation_.captureFailure = CaptureFailure::targetChanged;
        return;
    }
    if (ownApplicationIsFrontmost()) {
        operation_.internalDictation = true;
        if (reserveInternalDictation) reserveInternalDictation(operationID);
    } else {
        reserveReleaseTarget(targetID, *generation);
    }
    undoReleaseCaptureIfMoved(boundary);
}

void DesktopCoordinator::forgetTargetCapture() {
    if (operation_.targetCaptureTask) operation_.targetCaptureTask->cancel();
    operation_.targetCaptureTask.reset();
    operation_.targetCapturePending = false;
    operation_.targetCapturePin.reset();
    operation_.target.reset();
    operation_.captureFailure.reset();
    operation_.finalFocusRetryAttempted = false;
}

void DesktopCoordinator::reserveReleaseTarget(const std::string& targetID, const std::string& generation) {
    const auto reservation = injector_->reserve(targetID);
    switch (reservation.kind()) {
        case FocusReservation::Kind::ready: {
            const auto& snapshot = *reservation.snapshot();
            operation_.target = snapshot;
            deliveryLog_.notice("Release focus captured app={} pid={}",
                                logPublic(snapshot.bundleIdentifier.value_or("unknown")), logPublic(snapshot.pid));
            return;
        }
        case FocusReservation::Kind::warming:
            operation_.targetCapturePin = *reservation.pin();
            operation_.targetCapturePending = true;
            startTargetCapture(*reservation.pin(), FocusCapturePhase::activation, generation);
            return;
        case FocusReservation::Kind::failed: {
            const auto failure = *reservation.failure();
            operation_.captureFailure = failure;
            // The pinned host still allows a paste into whatever has its focus.
            if (permitsCurrentFocusFallback(failure)) operation_.targetCapturePin = injector_->lastReservationHostPin();
            deliveryLog_.error("Release focus capture failed reason={}", logPublic(reasonCode(failure)));
            return;
        }
    }
}

void DesktopCoordinator::undoReleaseCaptureIfMoved(const FocusReleaseBoundary& boundary) {
    // A click, a key press or another application in front while the capture
    // ran: the target taken may no longer be where the user is.
    if (boundary.stillMatches(ports_.workspace, ports_.inputActivity)) return;
    if (operation_.targetCaptureTask) operation_.targetCaptureTask->cancel();
    operation_.targetCaptureTask.reset();
    operation_.targetCapturePending = false;
    operation_.targetCapturePin.reset();
    operation_.target.reset();
    if (operation_.internalDictation && cancelInternalDictation && operation_.operationID) {
        cancelInternalDictation(*operation_.operationID);
    }
    operation_.internalDictation = false;
    operation_.captureFailure = CaptureFailure::targetChanged;
}

}  // namespace murmo
