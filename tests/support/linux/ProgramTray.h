#pragma once

// A running program's tray item and menu as a tray host reads them, played by
// the test's StatusNotifierHost: the item the program registered (its bus
// name carries the program's pid), the menu's entries as a host renders them
// after AboutToShow, the status line (the first entry), and an entry chosen
// by its label with Event, as a click does. Every wait pumps the main
// context, where the host's calls and signals arrive.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/linux/StatusNotifierHost.h"

namespace murmo::testing {

// One top-level entry of the menu.
struct TrayMenuEntry {
    std::int32_t id = 0;
    bool separator = false;
    // With the host's "__" read back as the "_" a person sees.
    std::string label{};
    bool enabled = true;
    // "toggle-state" when the entry has one (1 on, 0 off, -1 mixed).
    std::optional<std::int32_t> toggleState{};
};

// A label as a person reads it: the host shows "__" as "_" (a single "_"
// would mark a mnemonic, which our labels never carry).
inline std::string unescapedMenuLabel(std::string_view label) {
    std::string shown;
    for (std::size_t index = 0; index < label.size(); ++index) {
        shown += label[index];
        if (label[index] == '_' && index + 1 < label.size() && label[index + 1] == '_') ++index;
    }
    return shown;
}

class ProgramTray {
public:
    // How long a program may take to start, register and connect its engine:
    // far beyond a quiet machine's few seconds, for a sanitizer build on a
    // busy one.
    static constexpr std::chrono::milliseconds kStartPatience = std::chrono::seconds(90);

    ProgramTray(StatusNotifierHost& host, pid_t program)
        : host_(host), namePrefix_("org.kde.StatusNotifierItem-" + std::to_string(program) + "-") {}

    // Waits for a registration of the program's item among the host's
    // registrations from index `from` on (so a test sees it register again).
    bool waitForItem(std::size_t from = 0, std::chrono::milliseconds patience = kStartPatience) {
        return pumpUntil(
            [&] {
                const auto& registrations = host_.registrations();
                for (std::size_t index = from; index < registrations.size(); ++index) {
                    if (!registrations[index].starts_with(namePrefix_)) continue;
                    busName_ = registrations[index];
                    return true;
                }
                return false;
            },
            patience);
    }

    // The bus name it registered last; empty before.
    const std::string& busName() const { return busName_; }

    // AboutToShow, then the top-level entries; nothing when the item did not
    // answer.
    std::optional<std::vector<TrayMenuEntry>> openMenu(std::string* error = nullptr) {
        if (!host_.menuCall(busName_, "AboutToShow", g_variant_new("(i)", 0), error)) return std::nullopt;
        const auto reply = host_.menuCall(
            busName_, "GetLayout", g_variant_new("(ii^as)", 0, 1, std::vector<const char*>{nullptr}.data()), error);
        if (!reply) return std::nullopt;
        return entriesOf(reply.get());
    }

    // The first entry's label.
    std::optional<std::string> statusLine() {
        const auto entries = openMenu();
        if (!entries || entries->empty()) return std::nullopt;
        return entries->front().label;
    }

    // The menu once `holds` is true of it; nothing when it was not in time.
    // Between reads it waits for the menu's next change, or reads again a
    // second later (a refresh may come only with AboutToShow).
    std::optional<std::vector<TrayMenuEntry>> waitForMenu(
        const std::function<bool(const std::vector<TrayMenuEntry>&)>& holds,
        std::chrono::milliseconds patience = kDesktopPatience) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (true) {
            const auto updates = host_.signalsNamed("LayoutUpdated").size();
            auto entries = openMenu();
            if (entries && holds(*entries)) return entries;
            if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
            pumpUntil([&] { return host_.signalsNamed("LayoutUpdated").size() > updates; }, std::chrono::seconds(1));
        }
    }

    // The status line once it starts with `prefix`; nothing when it did not
    // in time.
    std::optional<std::string> waitForStatusLine(std::string_view prefix,
                                                 std::chrono::milliseconds patience = kStartPatience) {
        const auto entries = waitForMenu(
            [&](const std::vector<TrayMenuEntry>& menu) {
                return !menu.empty() && menu.front().label.starts_with(prefix);
            },
            patience);
        if (!entries) return std::nullopt;
        return entries->front().label;
    }

    // Clicks the first entry labelled `label`; false (and the reason in
    // `error`) when there is none or the item refused.
    bool choose(const std::string& label, std::string* error = nullptr) {
        const auto entries = openMenu(error);
        if (!entries) return false;
        for (const auto& entry : *entries) {
            if (entry.separator || entry.label != label) continue;
            return static_cast<bool>(host_.menuCall(
                busName_, "Event", g_variant_new("(isvu)", entry.id, "clicked", g_variant_new_string(""), 0u), error));
        }
        if (error) *error = "no entry labelled \"" + label + "\"";
        return false;
    }

private:
    // GetLayout's "(u(ia{sv}av))": the root's children.
    static std::vector<TrayMenuEntry> entriesOf(GVariant* reply) {
        std::vector<TrayMenuEntry> entries;
        const glib::Variant root(g_variant_get_child_value(reply, 1));
        const glib::Variant children(g_variant_get_child_value(root.get(), 2));
        GVariantIter iter;
        g_variant_iter_init(&iter, children.get());
        while (GVariant* boxed = g_variant_iter_next_value(&iter)) {
            const glib::Variant owned(boxed);
            const glib::Variant child(g_variant_get_variant(boxed));
            entries.push_back(entryOf(child.get()));
        }
        return entries;
    }

    static TrayMenuEntry entryOf(GVariant* node) {
        TrayMenuEntry entry;
        const glib::Variant id(g_variant_get_child_value(node, 0));
        entry.id = g_variant_get_int32(id.get());
        const glib::Variant properties(g_variant_get_child_value(node, 1));
        const char* text = nullptr;
        if (g_variant_lookup(properties.get(), "type", "&s", &text))
            entry.separator = std::string_view(text) == "separator";
        if (g_variant_lookup(properties.get(), "label", "&s", &text)) entry.label = unescapedMenuLabel(text);
        gboolean enabled = TRUE;
        if (g_variant_lookup(properties.get(), "enabled", "b", &enabled)) entry.enabled = enabled;
        gint32 toggle = 0;
        if (g_variant_lookup(properties.get(), "toggle-state", "i", &toggle)) entry.toggleState = toggle;
        return entry;
    }

    StatusNotifierHost& host_;
    std::string namePrefix_;
    std::string busName_;
};

}  // namespace murmo::testing
