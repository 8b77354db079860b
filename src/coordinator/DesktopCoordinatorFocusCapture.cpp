// The dictation's focus capture in flight, at the press, the release or the
// final text's short retry: it runs as a task of the dictation's target
// phase, and its result counts only while that operation, target and
// generation are still the current ones.

#include "coordinator/DesktopCoordinator.h"
#include "runtime/Task.h"

namespace murmo {

void DesktopCoordinator::startTargetCapture(FocusHostPin pin, FocusCapturePhase phase, const std::string& generation,
                                            std::optional<std::string> finalText) {
    auto& operation = *shortcutOperation();
    auto& dictation = *operation.dictation();
    // The phase before ends first: its capture, if any, is cancelled.
    dictation.forgetTarget();
    FocusCaptureTask task;
    const auto cancel = task.token();
    if (finalText) {
        dictation.target = ShortcutDictation::RetryingForFinal{pin, std::move(task), std::move(*finalText)};
    } else {
        dictation.target = ShortcutDictation::Capturing{pin, std::move(task)};
    }
    auto capture = phase == FocusCapturePhase::activation ? injector_->finishCapture(pin, cancel)
                                                          : injector_->finishCaptureForFinalization(pin, cancel);
    spawn(runTargetCapture(weak_from_this(), std::move(capture), cancel, operation.operationID, dictation.targetID,
                           generation));
}

Task<void> DesktopCoordinator::runTargetCapture(std::weak_ptr<DesktopCoordinator> weak, Task<CaptureResult> capture,
                                                CancelToken cancel, std::string operationID, std::string targetID,
                                                std::string generation) {
    auto result = co_await std::move(capture);
    if (cancel.isCancelled()) co_return;
    if (auto self = weak.lock()) self->focusCaptureCompleted(result, operationID, targetID, generation);
}

void DesktopCoordinator::focusCaptureCompleted(const CaptureResult& result, const std::string& operationID,
                                               const std::string& targetID, const std::string& generation) {
    auto* operation = currentOperation(operationID);
    auto* dictation = operation ? operation->dictation() : nullptr;
    if (!dictation || dictation->targetID != targetID || !focusCaptureState_.accepts(generation)) return;
    dictation->captureEnded();
    const bool pending = operation->isPending();
    const auto* retry = std::get_if<ShortcutDictation::RetryingForFinal>(&dictation->target);
    const auto heldFinalText = retry ? std::optional(retry->finalText) : std::nullopt;
    const auto pin = dictation->capturePin();

    if (!result && pending && result.error() == CaptureFailure::notEditable && focusMayRouteToAgent()) {
        deliveryLog_.notice("Routing shortcut to Agent after deterministic focus result");
        resolvePendingOperationMode(OperationMode::agent, operationID);
        return;
    }
    if (pending) resolvePendingOperationMode(OperationMode::dictation, operationID);
    // The resolution moved the dictation into its own alternative.
    operation = currentOperation(operationID);
    if (!operation) return;
    dictation = operation->dictation();
    if (!result) {
        const auto failure = result.error();
        dictation->target = ShortcutDictation::CaptureFailed{failure, pin, heldFinalText.has_value()};
        deliveryLog_.error("Focus capture failed reason={}", logPublic(reasonCode(failure)));
    } else {
        dictation->target = ShortcutDictation::Captured{*result};
        logCapturedTarget(*result);
    }

    if (heldFinalText) handleFinal(*heldFinalText, operationID, std::nullopt);
}

}  // namespace murmo
