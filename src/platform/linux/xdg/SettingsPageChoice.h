#pragma once

// Which installed desktop entry opens a settings page on this desktop. Every
// common desktop ships its own settings program: GNOME's control centre
// (one entry per panel, or the whole centre given the panel's name), KDE's
// system settings (one entry per module), XFCE's settings tools, and for
// sound input a mixer that any desktop may have. The choice takes the first
// candidate, most specific first, that is installed and meant for the
// session's desktop (its OnlyShowIn and NotShowIn against
// XDG_CURRENT_DESKTOP): another desktop's settings program, started outside
// it, may refuse to run or change settings nobody reads.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/SettingsPages.h"

namespace murmo {

// One way to open a page: a desktop entry, and one argument to hand its
// program when the entry opens more than the page (a panel's name).
struct SettingsPageCandidate {
    std::string_view desktopID;
    std::string_view argument{};
};

// An installed desktop entry as the choice reads it.
struct InstalledDesktopEntry {
    std::string desktopID;
    bool showsInThisDesktop = true;
};

// The page's candidates, most specific first.
std::span<const SettingsPageCandidate> settingsPageCandidates(SettingsPage page);

// The first of the page's candidates that `installed` holds and that shows
// in this desktop; none when there is none.
std::optional<SettingsPageCandidate> chooseSettingsPage(SettingsPage page,
                                                        std::span<const InstalledDesktopEntry> installed);

}  // namespace murmo
