#include "platform/linux/xdg/SettingsPageChoice.h"

#include <algorithm>
#include <array>

namespace murmo {

namespace {

// pavucontrol's fourth tab lists the input devices.
constexpr std::array kSoundInput{
    SettingsPageCandidate{"gnome-sound-panel.desktop"},
    SettingsPageCandidate{"kcm_pulseaudio.desktop"},
    SettingsPageCandidate{"gnome-control-center.desktop", "sound"},
    SettingsPageCandidate{"org.pulseaudio.pavucontrol.desktop", "--tab=4"},
    SettingsPageCandidate{"pavucontrol.desktop", "--tab=4"},
    SettingsPageCandidate{"pavucontrol-qt.desktop"},
};

constexpr std::array kAccessibility{
    SettingsPageCandidate{"gnome-universal-access-panel.desktop"},
    SettingsPageCandidate{"kcm_access.desktop"},
    SettingsPageCandidate{"xfce4-accessibility-settings.desktop"},
    SettingsPageCandidate{"gnome-control-center.desktop", "universal-access"},
};

}  // namespace

std::span<const SettingsPageCandidate> settingsPageCandidates(SettingsPage page) {
    switch (page) {
        case SettingsPage::soundInput: return kSoundInput;
        case SettingsPage::accessibility: return kAccessibility;
    }
    return {};
}

std::optional<SettingsPageCandidate> chooseSettingsPage(SettingsPage page,
                                                        std::span<const InstalledDesktopEntry> installed) {
    for (const auto& candidate : settingsPageCandidates(page)) {
        const bool usable = std::ranges::any_of(installed, [&](const InstalledDesktopEntry& entry) {
            return entry.desktopID == candidate.desktopID && entry.showsInThisDesktop;
        });
        if (usable) return candidate;
    }
    return std::nullopt;
}

}  // namespace murmo
