#include "platform/linux/tray/DbusMenuLayout.h"

#include <algorithm>

#include "platform/linux/menu/LinuxMenuText.h"

namespace murmo {

namespace {

glib::Variant stringValue(const std::string& text) { return glib::adoptVariant(g_variant_new_string(text.c_str())); }
glib::Variant boolValue(bool value) { return glib::adoptVariant(g_variant_new_boolean(value)); }
glib::Variant intValue(std::int32_t value) { return glib::adoptVariant(g_variant_new_int32(value)); }

// The chord's names, Control first.
glib::Variant shortcutValue(const LinuxKeyChord& chord) {
    std::vector<std::string> keys;
    if (chord.control) keys.emplace_back("Control");
    if (chord.alt) keys.emplace_back("Alt");
    if (chord.shift) keys.emplace_back("Shift");
    keys.push_back(chord.key);
    GVariantBuilder combination;
    g_variant_builder_init(&combination, G_VARIANT_TYPE("as"));
    for (const auto& key : keys) g_variant_builder_add(&combination, "s", key.c_str());
    GVariantBuilder shortcuts;
    g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("aas"));
    g_variant_builder_add_value(&shortcuts, g_variant_builder_end(&combination));
    return glib::adoptVariant(g_variant_builder_end(&shortcuts));
}

bool wanted(const std::vector<std::string>& names, const std::string& name) {
    return names.empty() || std::ranges::find(names, name) != names.end();
}

}  // namespace

DbusMenuLayout::DbusMenuLayout() : nodes_(1) { nodes_[0].properties["children-display"] = stringValue("submenu"); }

DbusMenuLayout::DbusMenuLayout(const Menu& menu) : DbusMenuLayout() {
    auto children = addItems(menu.items);
    nodes_[0].children = std::move(children);
}

std::vector<std::int32_t> DbusMenuLayout::addItems(const std::vector<MenuItem>& items) {
    std::vector<std::int32_t> ids;
    ids.reserve(items.size());
    for (const auto& item : items) ids.push_back(addItem(item));
    return ids;
}

std::int32_t DbusMenuLayout::addItem(const MenuItem& item) {
    const auto id = static_cast<std::int32_t>(nodes_.size());
    nodes_.emplace_back();
    Node node;
    if (item.isSeparator) {
        node.properties["type"] = stringValue("separator");
        nodes_[static_cast<std::size_t>(id)] = std::move(node);
        return id;
    }
    node.properties["label"] = stringValue(menuTitleWithMnemonicsEscaped(item.title));
    node.properties["enabled"] = boolValue(item.enabled);
    if (item.state != MenuItemState::off) {
        node.properties["toggle-type"] = stringValue("checkmark");
        node.properties["toggle-state"] = intValue(item.state == MenuItemState::on ? 1 : -1);
    }
    if (const auto chord = linuxKeyChord(item.keyEquivalent, item.modifierMask)) {
        node.properties["shortcut"] = shortcutValue(*chord);
    }
    if (const Menu* submenu = item.submenuOrNull()) {
        node.properties["children-display"] = stringValue("submenu");
        node.children = addItems(submenu->items);
    } else if (item.enabled) {
        node.clickAction = item.action;
    }
    nodes_[static_cast<std::size_t>(id)] = std::move(node);
    return id;
}

std::optional<MenuAction> DbusMenuLayout::clickAction(std::int32_t id) const {
    if (!contains(id)) return std::nullopt;
    return nodes_[static_cast<std::size_t>(id)].clickAction;
}

glib::Variant DbusMenuLayout::properties(std::int32_t id, const std::vector<std::string>& names) const {
    if (!contains(id)) return nullptr;
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    for (const auto& [name, value] : nodes_[static_cast<std::size_t>(id)].properties) {
        if (wanted(names, name)) g_variant_builder_add(&builder, "{sv}", name.c_str(), value.get());
    }
    return glib::adoptVariant(g_variant_builder_end(&builder));
}

glib::Variant DbusMenuLayout::property(std::int32_t id, const std::string& name) const {
    if (!contains(id)) return nullptr;
    const auto& properties = nodes_[static_cast<std::size_t>(id)].properties;
    const auto found = properties.find(name);
    if (found == properties.end()) return nullptr;
    return glib::Variant(g_variant_ref(found->second.get()));
}

glib::Variant DbusMenuLayout::layout(std::int32_t parentId, std::int32_t depth,
                                     const std::vector<std::string>& names) const {
    if (!contains(parentId)) return nullptr;
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    if (depth != 0) {
        for (const auto child : nodes_[static_cast<std::size_t>(parentId)].children) {
            const auto childLayout = layout(child, depth < 0 ? depth : depth - 1, names);
            g_variant_builder_add(&children, "v", childLayout.get());
        }
    }
    const auto own = properties(parentId, names);
    return glib::adoptVariant(g_variant_new("(i@a{sv}av)", parentId, own.get(), &children));
}

}  // namespace murmo
