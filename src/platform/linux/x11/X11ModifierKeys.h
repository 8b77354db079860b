#pragma once

// Which keys of the current keyboard map are modifier keys (Shift, Control,
// Alt, Super, Caps Lock, the level and group shifts, ...): the keys bound to
// one of the eight modifiers, or whose first symbol is a modifier symbol. A
// modifier pressed alone changes the flags of other keys; the user typed
// nothing with it. Read from the map itself, so any layout and any
// remapping (Caps Lock as Control, say) is answered as it is.

#include <bitset>

#include "platform/linux/x11/X11Connection.h"

namespace murmo::x11_input {

// Indexed by X keycode. Read again after a mapping notice.
std::bitset<256> modifierKeys(Display* display);

}  // namespace murmo::x11_input
