// What pause and shutdown do to an open operation and a shortcut capture.

#include "coordinator/DesktopCoordinator.h"

namespace murmo {

void DesktopCoordinator::finishOperationSound(DictationFeedbackTerminalOutcome outcome) {
    if (operation_.operationID) soundFeedback_->finish(*operation_.operationID, outcome);
}

void DesktopCoordinator::cancelOpenOperationForShutdown() {
    if (!operation_.operationID) return;
    const auto operationID = *operation_.operationID;
    finishOperationSound(DictationFeedbackTerminalOutcome::cancelled);
    finishNativeAudio(operationID, true);
    if (operation_.operationMode == OperationMode::agent) {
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
}

}  // namespace murmo
