#include "platform/linux/menu/LinuxMenuText.h"

#include <cctype>

namespace murmo {

std::string menuTitleWithMnemonicsEscaped(const std::string& title) {
    std::string escaped;
    escaped.reserve(title.size());
    for (const char character : title) {
        escaped.push_back(character);
        if (character == '_') escaped.push_back('_');
    }
    return escaped;
}

std::optional<LinuxKeyChord> linuxKeyChord(const std::string& keyEquivalent, MenuModifierMask modifiers) {
    if (keyEquivalent.empty()) return std::nullopt;
    const bool command = modifiers.contains(MenuModifierMask::command);
    const bool control = modifiers.contains(MenuModifierMask::control);
    LinuxKeyChord chord{.control = command || control,
                        .alt = (command && control) || modifiers.contains(MenuModifierMask::option),
                        .shift = modifiers.contains(MenuModifierMask::shift),
                        .key = keyEquivalent};
    const auto first = static_cast<unsigned char>(keyEquivalent.front());
    if (keyEquivalent.size() == 1 && std::isupper(first)) {
        chord.shift = true;
        chord.key = std::string(1, static_cast<char>(std::tolower(first)));
    }
    return chord;
}

}  // namespace murmo
