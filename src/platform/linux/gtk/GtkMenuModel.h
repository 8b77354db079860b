#pragma once

// The application's main menu on GTK: the `Menu` model as a GMenu for the
// menu bar (one top-level entry per item that opens a submenu, separators as
// sections) and one GAction per menu action under "app.", enabled as its item
// says and checked through a boolean state, with the item's key equivalent
// as the action's accelerator. Items without an action show their title and
// cannot be chosen. Each item shows its key equivalent (the "accel"
// attribute) whoever handles the key. Titles and key equivalents read as in
// every menu of ours (platform/linux/menu/LinuxMenuText.h).

#include <gio/gio.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Menu.h"
#include "runtime/glib/GLibHandles.h"

namespace murmo {

// The action's name under "app." ("togglePause", "copy").
std::string gtkActionName(MenuAction action);
// The MenuAction of an action name; none for a name of no menu action.
std::optional<MenuAction> menuActionNamed(std::string_view name);
// GTK's accelerator text ("<Control><Alt>s"); empty for no key equivalent or
// a key GTK has no name for.
std::string gtkAccelerator(const std::string& keyEquivalent, MenuModifierMask modifiers);

// What one setMainMenu() asks of the application's actions.
struct GtkMenuActionState {
    MenuAction action;
    bool enabled = true;
    // Absent: a plain action; else a boolean-state action (mixed reads as on).
    std::optional<bool> checked{};
    std::string accelerator{};

    bool operator==(const GtkMenuActionState&) const = default;
};

// Every action the menu names, first occurrence first (a later item with the
// same action does not change it).
std::vector<GtkMenuActionState> gtkMenuActions(const Menu& menu);

// The menu bar's model: each top-level item that opens a submenu is an entry.
glib::Object<GMenu> gtkMenuBarModel(const Menu& menu);

}  // namespace murmo
