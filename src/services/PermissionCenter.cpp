#include "services/PermissionCenter.h"

#include <memory>
#include <utility>

namespace murmo {

std::shared_ptr<PermissionCenter> PermissionCenter::create(PermissionCenterPorts ports) {
    return std::shared_ptr<PermissionCenter>(new PermissionCenter(ports));
}

PermissionSnapshot PermissionCenter::snapshot() const {
    return PermissionSnapshot{
        .microphone = ports_.microphone.authorizationStatus(),
        .accessibility = ports_.accessibility.isProcessTrusted(),
        .inputMonitoring = ports_.keyTap.listenEventAccessGranted() && ports_.keyTap.reachesEveryApplication(),
        .eventPosting = ports_.eventPoster.preflightPostEventAccess()};
}

void PermissionCenter::request(NativePermissionKind kind, Completion completion) {
    switch (kind) {
        case NativePermissionKind::microphone: return requestMicrophone(std::move(completion));
        case NativePermissionKind::accessibility: {
            const bool trusted = ports_.accessibility.isProcessTrustedWithPrompt();
            // Typing needs posting as well; its answer shows in the snapshot.
            ports_.eventPoster.requestPostEventAccess();
            if (!trusted) openSystemSettings(kind);
            return refreshAfterSystemPrompt(std::move(completion));
        }
        case NativePermissionKind::inputMonitoring:
            // No settings page could grant it: nothing opens either way.
            ports_.keyTap.requestListenEventAccess();
            return refreshAfterSystemPrompt(std::move(completion));
    }
}

void PermissionCenter::requestMicrophone(Completion completion) {
    switch (ports_.microphone.authorizationStatus()) {
        case MicrophoneAuthorizationStatus::notDetermined:
            // The system answers on a thread of its own, possibly inside the
            // call; either way the completion runs on a later main-loop turn.
            ports_.microphone.requestAccess(
                [weak = weak_from_this(), loop = &ports_.loop, completion = std::move(completion)](bool) mutable {
                    loop->post([weak, completion = std::move(completion)] {
                        if (auto self = weak.lock()) completion(self->snapshot());
                    });
                });
            return;
        case MicrophoneAuthorizationStatus::authorized: return completion(snapshot());
        default: openSystemSettings(NativePermissionKind::microphone); return completion(snapshot());
    }
}

void PermissionCenter::refreshAfterSystemPrompt(Completion completion) {
    // The user acts in the settings later; this reads what changed at once,
    // and the shell reads again when the application becomes active.
    ports_.loop
        .after(kRefreshAfterPrompt,
               [weak = weak_from_this(), completion = std::move(completion)] {
                   if (auto self = weak.lock()) completion(self->snapshot());
               })
        .detach();
}

bool PermissionCenter::openSystemSettings(NativePermissionKind kind) {
    switch (kind) {
        case NativePermissionKind::microphone: return ports_.settingsPages.open(SettingsPage::soundInput);
        case NativePermissionKind::accessibility: return ports_.settingsPages.open(SettingsPage::accessibility);
        case NativePermissionKind::inputMonitoring: return false;
    }
    return false;
}

ObserverHandle PermissionCenter::observeChanges(std::function<void()> onChange) {
    auto microphone = ports_.microphone.observeStatusChanges(onChange);
    auto accessibility = ports_.accessibility.observeTrustChanges(std::move(onChange));
    if (!microphone && !accessibility) return {};
    // Both observations end together, with the one handle.
    auto both =
        std::make_shared<std::pair<ObserverHandle, ObserverHandle>>(std::move(microphone), std::move(accessibility));
    return ObserverHandle([both] {
        both->first.reset();
        both->second.reset();
    });
}

}  // namespace murmo
