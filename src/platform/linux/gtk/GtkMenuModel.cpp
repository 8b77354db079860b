#include "platform/linux/gtk/GtkMenuModel.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <string_view>

#include "platform/linux/menu/LinuxMenuText.h"

namespace murmo {
namespace {

void appendItems(GMenu* menu, const std::vector<MenuItem>& items);

glib::Object<GMenu> submenuModel(const Menu& submenu) {
    glib::Object<GMenu> model(g_menu_new());
    appendItems(model.get(), submenu.items);
    return model;
}

void appendItem(GMenu* section, const MenuItem& item) {
    const auto label = menuTitleWithMnemonicsEscaped(item.title);
    if (const Menu* submenu = item.submenuOrNull()) {
        const auto model = submenuModel(*submenu);
        g_menu_append_submenu(section, label.c_str(), G_MENU_MODEL(model.get()));
        return;
    }
    const std::string detailed = item.action ? "app." + gtkActionName(*item.action) : std::string();
    glib::Object<GMenuItem> entry(g_menu_item_new(label.c_str(), item.action ? detailed.c_str() : nullptr));
    // Shown beside the title whether or not the key is an application
    // accelerator (the Edit keys are the focused widget's first).
    const auto accelerator = gtkAccelerator(item.keyEquivalent, item.modifierMask);
    if (item.action && !accelerator.empty()) g_menu_item_set_attribute(entry.get(), "accel", "s", accelerator.c_str());
    g_menu_append_item(section, entry.get());
}

// Separators become section boundaries: GTK draws a line between sections.
void appendItems(GMenu* menu, const std::vector<MenuItem>& items) {
    glib::Object<GMenu> section(g_menu_new());
    auto flush = [&] {
        if (g_menu_model_get_n_items(G_MENU_MODEL(section.get())) == 0) return;
        g_menu_append_section(menu, nullptr, G_MENU_MODEL(section.get()));
        section.reset(g_menu_new());
    };
    for (const auto& item : items) {
        if (item.isSeparator) {
            flush();
            continue;
        }
        appendItem(section.get(), item);
    }
    flush();
}

void collectActions(const Menu& menu, std::vector<GtkMenuActionState>& actions) {
    for (const auto& item : menu.items) {
        if (const Menu* submenu = item.submenuOrNull()) collectActions(*submenu, actions);
        if (!item.action || item.isSeparator) continue;
        const bool known =
            std::ranges::any_of(actions, [&](const auto& state) { return state.action == *item.action; });
        if (known) continue;
        GtkMenuActionState state{*item.action, item.enabled, std::nullopt,
                                 gtkAccelerator(item.keyEquivalent, item.modifierMask)};
        if (item.state != MenuItemState::off) state.checked = true;
        actions.push_back(std::move(state));
    }
}

}  // namespace

std::string gtkActionName(MenuAction action) {
    std::string name(rawValue(action));
    // The standard editing selectors end in a colon, which GAction names
    // cannot hold.
    if (!name.empty() && name.back() == ':') name.pop_back();
    return name;
}

std::optional<MenuAction> menuActionNamed(std::string_view name) {
    for (const auto action : kAllMenuActions) {
        if (gtkActionName(action) == name) return action;
    }
    return std::nullopt;
}

std::string gtkAccelerator(const std::string& keyEquivalent, MenuModifierMask modifiers) {
    const auto chord = linuxKeyChord(keyEquivalent, modifiers);
    if (!chord) return {};
    const gunichar character = g_utf8_get_char_validated(chord->key.c_str(), static_cast<gssize>(chord->key.size()));
    if (character == static_cast<gunichar>(-1) || character == static_cast<gunichar>(-2)) return {};
    unsigned mask = 0;
    if (chord->control) mask |= GDK_CONTROL_MASK;
    if (chord->alt) mask |= GDK_ALT_MASK;
    if (chord->shift) mask |= GDK_SHIFT_MASK;
    glib::String name(gtk_accelerator_name(gdk_unicode_to_keyval(character), static_cast<GdkModifierType>(mask)));
    return name ? std::string(name.get()) : std::string();
}

std::vector<GtkMenuActionState> gtkMenuActions(const Menu& menu) {
    std::vector<GtkMenuActionState> actions;
    collectActions(menu, actions);
    return actions;
}

glib::Object<GMenu> gtkMenuBarModel(const Menu& menu) {
    glib::Object<GMenu> bar(g_menu_new());
    for (const auto& item : menu.items) {
        if (const Menu* submenu = item.submenuOrNull()) {
            const auto model = submenuModel(*submenu);
            g_menu_append_submenu(
                bar.get(), menuTitleWithMnemonicsEscaped(item.title.empty() ? submenu->title : item.title).c_str(),
                G_MENU_MODEL(model.get()));
        }
    }
    return bar;
}

}  // namespace murmo
