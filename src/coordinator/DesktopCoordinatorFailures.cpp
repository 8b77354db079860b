// Failures as the user meets them: a cue, the HUD's error, and a line in the
// log whose details stay private.

#include "coordinator/DesktopCoordinator.h"
#include "coordinator/ShortcutOperationRun.h"

namespace murmo {

void DesktopCoordinator::showGeneralError(const std::string& message) {
    deliveryLog_.error("Native error detail={}", logPrivate(message));
    soundFeedback_->playGeneralError();
    // The HUD shows its own error texts; the message is for the log.
    if (!hud_->isShuttingDown()) hud_->showError();
}

void DesktopCoordinator::fail(const std::string& message) {
    if (const auto run = running_) {
        run->fail(message);
        return;
    }
    focusCaptureState_.reset();
    if (pendingShortcutSettings_) applyShortcutSettings(*std::exchange(pendingShortcutSettings_, std::nullopt));
    soundFeedback_->playGeneralError();
    deliveryLog_.error("Operation error purpose={} detail={}", logPublic(rawValue(ShortcutOperationMode::dictation)),
                       logPrivate(message));
    if (!hud_->isShuttingDown()) hud_->showError();
}

std::vector<std::string> DesktopCoordinator::preferredLanguages() const {
    return ports_.preferredLanguages ? ports_.preferredLanguages() : std::vector<std::string>{};
}

NativeLocalizedStrings DesktopCoordinator::strings() const {
    return NativeLocalizedStrings(applicationLanguage_, preferredLanguages());
}

std::string DesktopCoordinator::localizedNativeError(const NativeFailure& failure) const {
    return murmo::localizedNativeError(failure, strings());
}

}  // namespace murmo
