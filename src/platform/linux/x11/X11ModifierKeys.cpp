#include "platform/linux/x11/X11ModifierKeys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace murmo::x11_input {

std::bitset<256> modifierKeys(Display* display) {
    std::bitset<256> modifiers;
    if (XModifierKeymap* map = XGetModifierMapping(display)) {
        for (int i = 0; i < 8 * map->max_keypermod; ++i) {
            if (const KeyCode keycode = map->modifiermap[i]; keycode != 0) modifiers.set(keycode);
        }
        XFreeModifiermap(map);
    }
    int first = 0;
    int last = 0;
    XDisplayKeycodes(display, &first, &last);
    for (int keycode = first; keycode <= last && keycode < 256; ++keycode) {
        const KeySym symbol = XkbKeycodeToKeysym(display, static_cast<KeyCode>(keycode), 0, 0);
        if (symbol != NoSymbol && IsModifierKey(symbol)) modifiers.set(static_cast<std::size_t>(keycode));
    }
    return modifiers;
}

}  // namespace murmo::x11_input
