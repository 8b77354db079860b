// The key release: where the text is to land, taken at the instant the user
// stopped speaking, then the release request once the microphone stream's end
// is acknowledged. The reservation runs on the loop's next turn, behind the
// stream's end: the engine reads the end while the accessibility questions
// are asked, and the boundary taken at the release, read again once they are
// answered, tells whether the target taken is still where the user was.

#include "coordinator/DesktopCoordinator.h"
#include "runtime/TimingStage.h"

namespace murmo {

void DesktopCoordinator::finish(MonotonicTime releaseTime) {
    auto* operation = shortcutOperation();
    if (!operation || operation->terminal.intent()) return;
    const auto operationID = operation->operationID;
    captureDeliveryTargetAtRelease();
    operation = currentOperation(operationID);
    if (!operation) return;
    logReleaseTiming("fn_released", releaseTime, operationID, std::nullopt);
    hud_->showProcessing(hudPurpose());
    armProcessingWatchdog(operationID, releaseTime);
    requestTerminal(TerminalIntent::release);
}

void DesktopCoordinator::captureDeliveryTargetAtRelease() {
    // Agent operations have no delivery target.
    auto* operation = shortcutOperation();
    if (!operation || !operation->dictation()) return;
    const auto generation = focusCaptureState_.beginReleaseCapture();
    if (!generation) return;
    const auto operationID = operation->operationID;
    const auto boundary = FocusReleaseBoundary::take(ports_.workspace, ports_.inputActivity);
    logTimingStage(deliveryLog_, "release_boundary_taken", now());

    finishNativeAudio(operationID, false);
    logTimingStage(deliveryLog_, "release_audio_end_queued", now());
    operation->dictation()->forgetTarget();
    if (operation->isPending()) resolvePendingOperationMode(OperationMode::dictation, operationID);
    operation = currentOperation(operationID);
    auto* dictation = operation ? operation->dictation() : nullptr;
    if (!dictation) return;
    if (std::exchange(dictation->internalDictation, false) && cancelInternalDictation) {
        cancelInternalDictation(operationID);
    }
    if (!boundary.stillMatches(ports_.workspace, ports_.inputActivity)) {
        dictation->target = ShortcutDictation::CaptureFailed{CaptureFailure::targetChanged, std::nullopt};
        return;
    }
    logTimingStage(deliveryLog_, "release_boundary_checked", now());
    dictation->target = ShortcutDictation::ReleaseCapturing{};
    // Posted after the stream's end, which the loop runs first.
    std::weak_ptr<DesktopCoordinator> weak = weak_from_this();
    ports_.loop.post([weak, operationID, generation = *generation, boundary] {
        if (auto self = weak.lock()) self->reserveAtRelease(operationID, generation, boundary);
    });
}

void DesktopCoordinator::reserveAtRelease(const std::string& operationID, const std::string& generation,
                                          const FocusReleaseBoundary& boundary) {
    auto* operation = currentOperation(operationID);
    auto* dictation = operation ? operation->dictation() : nullptr;
    if (!dictation || !focusCaptureState_.accepts(generation)) return;
    auto* releasing = std::get_if<ShortcutDictation::ReleaseCapturing>(&dictation->target);
    if (!releasing) return;
    auto heldFinalText = std::move(releasing->pendingFinalText);
    dictation->forgetTarget();
    if (ownApplicationIsFrontmost()) {
        dictation->internalDictation = true;
        if (reserveInternalDictation) reserveInternalDictation(operationID);
    } else {
        reserveReleaseTarget(*dictation, generation);
    }
    logTimingStage(deliveryLog_, "release_reserve_done", now());
    undoReleaseCaptureIfMoved(boundary);
    logTimingStage(deliveryLog_, "release_capture_done", now());
    // A cancel since the text came drops it, as it drops a final text that
    // comes during the cancel.
    operation = currentOperation(operationID);
    if (!heldFinalText || !operation || operation->terminal.intent() == TerminalIntent::cancel) return;
    handleFinal(*heldFinalText, operationID, std::nullopt);
}

void DesktopCoordinator::reserveReleaseTarget(ShortcutDictation& dictation, const std::string& generation) {
    const auto reservation = injector_->reserve(dictation.targetID);
    switch (reservation.kind()) {
        case FocusReservation::Kind::ready: {
            const auto& snapshot = *reservation.snapshot();
            dictation.target = ShortcutDictation::Captured{snapshot};
            deliveryLog_.notice("Release focus captured app={} pid={}",
                                logPublic(snapshot.bundleIdentifier.value_or("unknown")), logPublic(snapshot.pid));
            return;
        }
        case FocusReservation::Kind::warming:
            startTargetCapture(*reservation.pin(), FocusCapturePhase::activation, generation);
            return;
        case FocusReservation::Kind::failed: {
            const auto failure = *reservation.failure();
            // The pinned host still allows a paste into whatever has its focus.
            auto host = permitsCurrentFocusFallback(failure) ? injector_->lastReservationHostPin() : std::nullopt;
            dictation.target = ShortcutDictation::CaptureFailed{failure, std::move(host)};
            deliveryLog_.error("Release focus capture failed reason={}", logPublic(reasonCode(failure)));
            return;
        }
    }
}

void DesktopCoordinator::undoReleaseCaptureIfMoved(const FocusReleaseBoundary& boundary) {
    // A click, a key press or another application in front while the capture
    // ran: the target taken may no longer be where the user is.
    if (boundary.stillMatches(ports_.workspace, ports_.inputActivity)) return;
    auto* operation = shortcutOperation();
    auto* dictation = operation ? operation->dictation() : nullptr;
    if (!dictation) return;
    dictation->forgetTarget();
    if (dictation->internalDictation && cancelInternalDictation) cancelInternalDictation(operation->operationID);
    dictation->internalDictation = false;
    dictation->target = ShortcutDictation::CaptureFailed{CaptureFailure::targetChanged, std::nullopt};
}

}  // namespace murmo
