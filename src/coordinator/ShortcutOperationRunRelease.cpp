// The key release: where the text is to land, taken at the instant the user
// stopped speaking, then the release request once the microphone stream's end
// is acknowledged. The reservation runs on the loop's next turn, behind the
// stream's end: the engine reads the end while the accessibility questions
// are asked, and the boundary taken at the release, read again once they are
// answered, tells whether the target taken is still where the user was.

#include "coordinator/ShortcutOperationRun.h"
#include "runtime/TimingStage.h"

namespace murmo {

void ShortcutOperationRun::release(MonotonicTime at) {
    if (ended() || operation_->terminal.intent()) return;
    captureDeliveryTargetAtRelease();
    if (ended()) return;
    logReleaseTiming("fn_released", at, std::nullopt);
    context_.hud.showProcessing(hudPurpose());
    armProcessingWatchdog(at);
    requestTerminal(TerminalIntent::release);
}

void ShortcutOperationRun::captureDeliveryTargetAtRelease() {
    // Agent operations have no delivery target.
    if (!operation_->dictation()) return;
    const auto generation = context_.focusCapture.beginReleaseCapture();
    if (!generation) return;
    const auto boundary = FocusReleaseBoundary::take(context_.workspace, context_.inputActivity);
    logTimingStage(context_.log, "release_boundary_taken", context_.now());

    endMicrophone();
    logTimingStage(context_.log, "release_audio_end_queued", context_.now());
    if (ended()) return;
    operation_->dictation()->forgetTarget();
    if (operation_->isPending()) resolvePendingMode(Mode::dictation);
    auto* dictation = ended() ? nullptr : operation_->dictation();
    if (!dictation) return;
    if (std::exchange(dictation->internalDictation, false) && context_.internalDictation.cancel) {
        context_.internalDictation.cancel(operationID_);
    }
    if (!boundary.stillMatches(context_.workspace, context_.inputActivity)) {
        dictation->target = ShortcutDictation::CaptureFailed{CaptureFailure::targetChanged, std::nullopt};
        return;
    }
    logTimingStage(context_.log, "release_boundary_checked", context_.now());
    dictation->target = ShortcutDictation::ReleaseCapturing{};
    // Posted after the stream's end, which the loop runs first.
    context_.loop.post(whileRunning([generation = *generation, boundary](ShortcutOperationRun& self) {
        self.reserveAtRelease(generation, boundary);
    }));
}

void ShortcutOperationRun::reserveAtRelease(const std::string& generation, const FocusReleaseBoundary& boundary) {
    auto* dictation = operation_->dictation();
    if (!dictation || !context_.focusCapture.accepts(generation)) return;
    auto* releasing = std::get_if<ShortcutDictation::ReleaseCapturing>(&dictation->target);
    if (!releasing) return;
    auto heldFinalText = std::move(releasing->pendingFinalText);
    dictation->forgetTarget();
    if (context_.ownApplicationIsFrontmost()) {
        dictation->internalDictation = true;
        if (context_.internalDictation.reserve) context_.internalDictation.reserve(operationID_);
    } else {
        reserveReleaseTarget(*dictation, generation);
    }
    logTimingStage(context_.log, "release_reserve_done", context_.now());
    undoReleaseCaptureIfMoved(boundary);
    logTimingStage(context_.log, "release_capture_done", context_.now());
    // A cancel since the text came drops it, as it drops a final text that
    // comes during the cancel.
    if (!heldFinalText || ended() || operation_->terminal.intent() == TerminalIntent::cancel) return;
    handleFinal(*heldFinalText, std::nullopt);
}

void ShortcutOperationRun::reserveReleaseTarget(ShortcutDictation& dictation, const std::string& generation) {
    const auto reservation = context_.injector.reserve(dictation.targetID);
    switch (reservation.kind()) {
        case FocusReservation::Kind::ready: {
            const auto& snapshot = *reservation.snapshot();
            dictation.target = ShortcutDictation::Captured{snapshot};
            context_.log.notice("Release focus captured app={} pid={}",
                                logPublic(snapshot.bundleIdentifier.value_or("unknown")), logPublic(snapshot.pid));
            return;
        }
        case FocusReservation::Kind::warming:
            startTargetCapture(*reservation.pin(), FocusCapturePhase::activation, generation);
            return;
        case FocusReservation::Kind::failed: {
            const auto failure = *reservation.failure();
            // The pinned host still allows a paste into whatever has its focus.
            auto host =
                permitsCurrentFocusFallback(failure) ? context_.injector.lastReservationHostPin() : std::nullopt;
            dictation.target = ShortcutDictation::CaptureFailed{failure, std::move(host)};
            context_.log.error("Release focus capture failed reason={}", logPublic(reasonCode(failure)));
            return;
        }
    }
}

void ShortcutOperationRun::undoReleaseCaptureIfMoved(const FocusReleaseBoundary& boundary) {
    // A click, a key press or another application in front while the capture
    // ran: the target taken may no longer be where the user is.
    if (boundary.stillMatches(context_.workspace, context_.inputActivity)) return;
    auto* dictation = ended() ? nullptr : operation_->dictation();
    if (!dictation) return;
    dictation->forgetTarget();
    if (dictation->internalDictation && context_.internalDictation.cancel) {
        context_.internalDictation.cancel(operationID_);
    }
    dictation->internalDictation = false;
    dictation->target = ShortcutDictation::CaptureFailed{CaptureFailure::targetChanged, std::nullopt};
}

// The focus captures in flight: each runs as a task of the dictation's target
// phase, and its result counts only while this operation, its target and the
// capture's generation are still the current ones.

void ShortcutOperationRun::startTargetCapture(FocusHostPin pin, FocusCapturePhase phase, const std::string& generation,
                                              std::optional<std::string> finalText) {
    auto& dictation = *operation_->dictation();
    // The phase before ends first: its capture, if any, is cancelled.
    dictation.forgetTarget();
    FocusCaptureTask task;
    const auto cancel = task.token();
    if (finalText) {
        dictation.target = ShortcutDictation::RetryingForFinal{pin, std::move(task), std::move(*finalText)};
    } else {
        dictation.target = ShortcutDictation::Capturing{pin, std::move(task)};
    }
    auto capture = phase == FocusCapturePhase::activation ? context_.injector.finishCapture(pin, cancel)
                                                          : context_.injector.finishCaptureForFinalization(pin, cancel);
    spawn(runTargetCapture(weak_from_this(), std::move(capture), cancel, dictation.targetID, generation));
}

Task<void> ShortcutOperationRun::runTargetCapture(std::weak_ptr<ShortcutOperationRun> weak, Task<CaptureResult> capture,
                                                  CancelToken cancel, std::string targetID, std::string generation) {
    auto result = co_await std::move(capture);
    if (cancel.isCancelled()) co_return;
    auto self = weak.lock();
    if (self && !self->ended()) self->targetCaptureCompleted(result, targetID, generation);
}

void ShortcutOperationRun::targetCaptureCompleted(const CaptureResult& result, const std::string& targetID,
                                                  const std::string& generation) {
    auto* dictation = operation_->dictation();
    if (!dictation || dictation->targetID != targetID || !context_.focusCapture.accepts(generation)) return;
    dictation->captureEnded();
    const bool pending = operation_->isPending();
    const auto* retry = std::get_if<ShortcutDictation::RetryingForFinal>(&dictation->target);
    const auto heldFinalText = retry ? std::optional(retry->finalText) : std::nullopt;
    const auto pin = dictation->capturePin();

    if (!result && pending && result.error() == CaptureFailure::notEditable && context_.agent.focusMayRouteToAgent()) {
        context_.log.notice("Routing shortcut to Agent after deterministic focus result");
        resolvePendingMode(Mode::agent);
        return;
    }
    if (pending) resolvePendingMode(Mode::dictation);
    if (ended()) return;
    // The resolution moved the dictation into its own alternative.
    dictation = operation_->dictation();
    if (!result) {
        const auto failure = result.error();
        dictation->target = ShortcutDictation::CaptureFailed{failure, pin, heldFinalText.has_value()};
        context_.log.error("Focus capture failed reason={}", logPublic(reasonCode(failure)));
    } else {
        dictation->target = ShortcutDictation::Captured{*result};
        logCapturedTarget(*result);
    }

    if (heldFinalText) handleFinal(*heldFinalText, std::nullopt);
}

}  // namespace murmo
