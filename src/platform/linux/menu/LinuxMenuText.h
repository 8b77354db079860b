#pragma once

// How our menus read on a Linux desktop, the same in every menu we render
// (the main menu bar, the tray's menu): titles keep their underscores (the
// toolkits read "_" as a mnemonic, so each is doubled), and a key equivalent
// becomes a chord of Control, Alt and Shift. Command is Control here; an item
// that holds both Command and Control gets Control+Alt with the same key, so
// no two chords collapse into one; Option is Alt; an upper-case key means
// Shift with that key in lower case.

#include <optional>
#include <string>

#include "platform/Menu.h"

namespace murmo {

std::string menuTitleWithMnemonicsEscaped(const std::string& title);

struct LinuxKeyChord {
    bool control = false;
    bool alt = false;
    bool shift = false;
    // One character, UTF-8.
    std::string key{};

    bool operator==(const LinuxKeyChord&) const = default;
};

// None for an item without a key equivalent.
std::optional<LinuxKeyChord> linuxKeyChord(const std::string& keyEquivalent, MenuModifierMask modifiers);

}  // namespace murmo
