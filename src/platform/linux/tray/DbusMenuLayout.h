#pragma once

// A `Menu` laid out as a com.canonical.dbusmenu tree: the root is id 0, the
// items follow in depth-first order from 1, so a menu of the same structure
// (the shell changes only texts, states and enabling) keeps every id. Each
// item carries the properties a tray host renders:
//   title        -> "label", "_" escaped as "__" (a bare one is a mnemonic)
//   enabled      -> "enabled"
//   separator    -> "type" = "separator"
//   state on/mixed -> "toggle-type" = "checkmark", "toggle-state" 1 / -1
//   submenu      -> "children-display" = "submenu", its items as children
//   key equivalent -> "shortcut" as aas: command and control are Control,
//                   option Alt, shift Shift; command together with control
//                   is Control+Alt.
// A plain value; the variants it hands out are new references.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Menu.h"
#include "runtime/glib/GLibHandles.h"

namespace murmo {

class DbusMenuLayout {
public:
    // An empty root.
    DbusMenuLayout();
    explicit DbusMenuLayout(const Menu& menu);

    bool contains(std::int32_t id) const { return id >= 0 && static_cast<std::size_t>(id) < nodes_.size(); }
    // What clicking `id` asks for: none for the root, a separator, a label,
    // a disabled item, an item that opens a submenu, or an unknown id.
    std::optional<MenuAction> clickAction(std::int32_t id) const;
    // GetLayout's "(ia{sv}av)" from `parentId`, `depth` levels of children
    // down (-1: all), with only `names` among the properties (empty: all).
    // Null for an unknown id.
    glib::Variant layout(std::int32_t parentId, std::int32_t depth, const std::vector<std::string>& names) const;
    // "a{sv}" of `id`, filtered as above; null for an unknown id.
    glib::Variant properties(std::int32_t id, const std::vector<std::string>& names) const;
    // One property; null when the item or the property does not exist.
    glib::Variant property(std::int32_t id, const std::string& name) const;

private:
    struct Node {
        std::map<std::string, glib::Variant> properties;
        std::optional<MenuAction> clickAction;
        std::vector<std::int32_t> children;
    };

    std::vector<std::int32_t> addItems(const std::vector<MenuItem>& items);
    std::int32_t addItem(const MenuItem& item);

    std::vector<Node> nodes_;
};

}  // namespace murmo
