#pragma once

// This process's own accessible tree (or another process's), read from the
// accessibility bus on a thread of its own. The toolkit answers the bus on the
// main thread, so a call from there would wait for itself: the reader's calls
// run on a worker while the caller pumps GLib's default main context. Each read walks the
// whole tree again; a read that finds the tree not yet as expected (the
// toolkit exposes a window a moment after it shows) tries again until its
// deadline.

#include <atspi/atspi-constants.h>
#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "runtime/glib/GLibHandles.h"
#include "support/linux/MainContextPump.h"

namespace murmo::testing {

struct OwnAccessibleNode {
    std::string bus{};
    std::string path{};
    std::uint32_t role = 0;
    std::string name{};
    std::string description{};
    std::uint64_t states = 0;

    bool has(AtspiStateType state) const { return (states >> state) & 1; }
};

using OwnAccessibleTreeSnapshot = std::vector<OwnAccessibleNode>;

class OwnAccessibleTree {
public:
    using Pump = std::function<bool(const std::function<bool()>&, std::chrono::milliseconds)>;

    // Where a read may start, found again for each read (the nodes may
    // change); the read walks the first that answers in full.
    using RootLocator = std::function<std::vector<OwnAccessibleNode>(GDBusConnection* bus)>;

    // `pump` runs the main context until its condition holds or its time is
    // up; `process` is the application whose tree is read: every root it
    // has on the bus (the toolkit's, and the one the HUD serves itself),
    // one after the other.
    explicit OwnAccessibleTree(Pump pump, pid_t process = ::getpid())
        : OwnAccessibleTree(std::move(pump), [process](GDBusConnection* bus) { return applicationsOf(bus, process); }) {
        wholeProcess_ = true;
    }

    OwnAccessibleTree(Pump pump, RootLocator root) : pump_(std::move(pump)), root_(std::move(root)) {}

    // The page of a web view whose web process is on the bus, read from its
    // own root: a GTK 4.8 window cannot plug the page's tree into its own,
    // so it is not below the application's. The first web process that
    // answers (one that is ending may still hold its name); each test desktop
    // has a bus of its own.
    static OwnAccessibleTree webPage(Pump pump) { return OwnAccessibleTree(std::move(pump), webPageRoot); }

    // The first snapshot of the tree for which `holds` is true; none when the
    // deadline passed first.
    std::optional<OwnAccessibleTreeSnapshot> waitFor(std::function<bool(const OwnAccessibleTreeSnapshot&)> holds,
                                                     std::chrono::milliseconds patience = std::chrono::seconds(30)) {
        return offTheMainThread<std::optional<OwnAccessibleTreeSnapshot>>(
            [holds = std::move(holds), patience, root = root_, whole = wholeProcess_] {
                // This thread's own context: the bus connection dispatches
                // on it, and the wait below blocks in it between reads.
                GMainContext* context = g_main_context_new();
                g_main_context_push_thread_default(context);
                auto bus = connect();
                std::optional<OwnAccessibleTreeSnapshot> found;
                std::string lastRead = "the accessibility bus never answered";
                pumpUntil(
                    [&] {
                        if (!bus) {
                            bus = connect();
                        } else if (auto tree = snapshot(bus.get(), root, whole); tree && holds(*tree)) {
                            found = std::move(tree);
                        } else {
                            lastRead = tree ? "a tree of " + std::to_string(tree->size()) + " nodes, not as expected"
                                            : lastMiss();
                        }
                        return found.has_value();
                    },
                    patience, context);
                // Why a wait that runs out did, for the test's own message.
                if (!found) std::fprintf(stderr, "accessible tree: the last read found %s\n", lastRead.c_str());
                bus.reset();
                g_main_context_pop_thread_default(context);
                g_main_context_unref(context);
                return found;
            },
            patience + std::chrono::seconds(10));
    }

    // The first node matching `matches`, waiting for it to appear.
    std::optional<OwnAccessibleNode> find(std::function<bool(const OwnAccessibleNode&)> matches) {
        const auto tree =
            waitFor([&](const OwnAccessibleTreeSnapshot& nodes) { return std::ranges::any_of(nodes, matches); });
        if (!tree) return std::nullopt;
        return *std::ranges::find_if(*tree, matches);
    }

    // Does the node's first action (a button's click); false when the bus
    // refused.
    bool doFirstAction(const OwnAccessibleNode& node) {
        return offTheMainThread<bool>(
            [node] {
                auto bus = connect();
                if (!bus) return false;
                auto reply = call(bus.get(), node.bus, node.path, ATSPI_DBUS_INTERFACE_ACTION, "DoAction",
                                  g_variant_new("(i)", 0), "(b)");
                if (!reply) return false;
                gboolean done = FALSE;
                g_variant_get(reply.get(), "(b)", &done);
                return bool(done);
            },
            std::chrono::seconds(30));
    }

private:
    template <class Result>
    Result offTheMainThread(std::function<Result()> work, std::chrono::milliseconds patience) {
        auto result = std::async(std::launch::async, std::move(work));
        const bool ready =
            pump_([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, patience);
        if (!ready) result.wait();
        return result.get();
    }

    static glib::Object<GDBusConnection> connect() {
        glib::Object<GDBusConnection> session(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
        if (!session) return nullptr;
        auto address =
            call(session.get(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr, "(s)");
        if (!address) return nullptr;
        const char* text = nullptr;
        g_variant_get(address.get(), "(&s)", &text);
        return glib::Object<GDBusConnection>(
            g_dbus_connection_new_for_address_sync(text,
                                                   GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                   nullptr, nullptr, nullptr));
    }

    // What the last read on this thread missed: the call that failed, or
    // that no start was there.
    static std::string& lastMiss() {
        thread_local std::string miss;
        return miss;
    }

    static glib::Variant call(GDBusConnection* bus, const std::string& name, const std::string& path,
                              const char* interface, const char* method, GVariant* arguments, const char* replyType) {
        GError* error = nullptr;
        glib::Variant reply(g_dbus_connection_call_sync(bus, name.c_str(), path.c_str(), interface, method, arguments,
                                                        G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE, 5000,
                                                        nullptr, &error));
        if (error) {
            lastMiss() = std::string(method) + " on " + name + " " + path + " failed: " + error->message;
            g_error_free(error);
        }
        return reply;
    }

    static glib::Variant property(GDBusConnection* bus, const OwnAccessibleNode& node, const char* name) {
        auto reply = call(bus, node.bus, node.path, "org.freedesktop.DBus.Properties", "Get",
                          g_variant_new("(ss)", ATSPI_DBUS_INTERFACE_ACCESSIBLE, name), "(v)");
        if (!reply) return nullptr;
        GVariant* value = nullptr;
        g_variant_get(reply.get(), "(v)", &value);
        return glib::Variant(value);
    }

    static std::vector<OwnAccessibleNode> applicationsOf(GDBusConnection* bus, pid_t process) {
        auto reply = call(bus, ATSPI_DBUS_NAME_REGISTRY, ATSPI_DBUS_PATH_ROOT, ATSPI_DBUS_INTERFACE_ACCESSIBLE,
                          "GetChildren", nullptr, "(a(so))");
        if (!reply) return {};
        GVariantIter* children = nullptr;
        g_variant_get(reply.get(), "(a(so))", &children);
        const char* name = nullptr;
        const char* path = nullptr;
        std::vector<OwnAccessibleNode> found;
        while (g_variant_iter_next(children, "(&s&o)", &name, &path)) {
            auto pid = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                            "GetConnectionUnixProcessID", g_variant_new("(s)", name), "(u)");
            guint32 value = 0;
            if (pid) g_variant_get(pid.get(), "(u)", &value);
            if (pid && value == guint32(process)) found.push_back(OwnAccessibleNode{.bus = name, .path = path});
        }
        g_variant_iter_free(children);
        return found;
    }

    // Fills in what the bus says of `node`; false when it did not answer.
    static bool describe(GDBusConnection* bus, OwnAccessibleNode& node) {
        auto role = call(bus, node.bus, node.path, ATSPI_DBUS_INTERFACE_ACCESSIBLE, "GetRole", nullptr, "(u)");
        auto states = call(bus, node.bus, node.path, ATSPI_DBUS_INTERFACE_ACCESSIBLE, "GetState", nullptr, "(au)");
        auto name = property(bus, node, "Name");
        auto description = property(bus, node, "Description");
        if (!role || !states || !name || !description) return false;
        g_variant_get(role.get(), "(u)", &node.role);
        node.name = g_variant_get_string(name.get(), nullptr);
        node.description = g_variant_get_string(description.get(), nullptr);
        GVariantIter* words = nullptr;
        g_variant_get(states.get(), "(au)", &words);
        guint32 word = 0;
        for (int index = 0; index < 2 && g_variant_iter_next(words, "u", &word); ++index) {
            node.states |= std::uint64_t(word) << (32 * index);
        }
        g_variant_iter_free(words);
        return true;
    }

    // One child at a time: GTK 4.8 answers GetChildren with the first child
    // only.
    static bool addSubtree(GDBusConnection* bus, OwnAccessibleNode node, OwnAccessibleTreeSnapshot& nodes) {
        if (!describe(bus, node)) return false;
        auto count = property(bus, node, "ChildCount");
        if (!count) return false;
        const auto children = g_variant_get_int32(count.get());
        nodes.push_back(node);
        for (gint32 index = 0; index < children; ++index) {
            auto reply = call(bus, node.bus, node.path, ATSPI_DBUS_INTERFACE_ACCESSIBLE, "GetChildAtIndex",
                              g_variant_new("(i)", index), "((so))");
            if (!reply) return false;
            const char* name = nullptr;
            const char* path = nullptr;
            g_variant_get(reply.get(), "((&s&o))", &name, &path);
            if (std::string_view(path) == ATSPI_DBUS_PATH_NULL) continue;
            if (!addSubtree(bus, OwnAccessibleNode{.bus = name, .path = path}, nodes)) return false;
        }
        return true;
    }

    // The web process serves its root at /org/a11y/atspi/accessible/<id>
    // under a well-known name "<application id>.Sandboxed.WebProcess-<id>".
    static std::vector<OwnAccessibleNode> webPageRoot(GDBusConnection* bus) {
        auto names = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
                          nullptr, "(as)");
        if (!names) return {};
        GVariantIter* iter = nullptr;
        g_variant_get(names.get(), "(as)", &iter);
        const char* name = nullptr;
        std::vector<OwnAccessibleNode> found;
        while (g_variant_iter_next(iter, "&s", &name)) {
            if (std::string_view(name).find(".WebProcess-") == std::string_view::npos) continue;
            if (auto root = rootServedBy(bus, name)) found.push_back(std::move(*root));
        }
        g_variant_iter_free(iter);
        return found;
    }

    static std::optional<OwnAccessibleNode> rootServedBy(GDBusConnection* bus, const std::string& name) {
        constexpr std::string_view kRoots = "/org/a11y/atspi/accessible";
        auto reply =
            call(bus, name, std::string(kRoots), "org.freedesktop.DBus.Introspectable", "Introspect", nullptr, "(s)");
        if (!reply) return std::nullopt;
        const char* xml = nullptr;
        g_variant_get(reply.get(), "(&s)", &xml);
        GError* error = nullptr;
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, &error);
        if (!info) {
            g_clear_error(&error);
            return std::nullopt;
        }
        std::optional<OwnAccessibleNode> found;
        if (info->nodes && info->nodes[0] && info->nodes[0]->path) {
            found = OwnAccessibleNode{.bus = name, .path = std::string(kRoots) + "/" + info->nodes[0]->path};
        }
        g_dbus_node_info_unref(info);
        return found ? std::optional(topOf(bus, std::move(*found))) : std::nullopt;
    }

    // The folder lists the process's accessibles in no set order, so the
    // root is found by going up from any of them while the parent is served
    // by the same process (the page's root names the window's as parent).
    static OwnAccessibleNode topOf(GDBusConnection* bus, OwnAccessibleNode node) {
        // Parents are named by the process's unique name.
        auto owner = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
                          g_variant_new("(s)", node.bus.c_str()), "(s)");
        if (!owner) return node;
        const char* unique = nullptr;
        g_variant_get(owner.get(), "(&s)", &unique);
        const std::string process = unique;
        for (int depth = 0; depth < 256; ++depth) {
            auto parent = property(bus, node, "Parent");
            if (!parent) break;
            const char* name = nullptr;
            const char* path = nullptr;
            g_variant_get(parent.get(), "(&s&o)", &name, &path);
            const bool sameProcess = node.bus == name || process == name;
            if (!sameProcess || std::string_view(path) == ATSPI_DBUS_PATH_NULL || node.path == path) break;
            node.path = path;
        }
        return node;
    }

    // The first start that answers in full; with `whole`, every start one
    // after the other, each answering in full.
    static std::optional<OwnAccessibleTreeSnapshot> snapshot(GDBusConnection* bus, const RootLocator& root,
                                                             bool whole) {
        const auto starts = root(bus);
        if (starts.empty()) lastMiss() = "no tree to start from on the bus";
        if (whole) {
            OwnAccessibleTreeSnapshot nodes;
            for (const auto& start : starts) {
                if (!addSubtree(bus, start, nodes)) return std::nullopt;
            }
            if (starts.empty()) return std::nullopt;
            return nodes;
        }
        for (const auto& start : starts) {
            OwnAccessibleTreeSnapshot nodes;
            if (addSubtree(bus, start, nodes)) return nodes;
        }
        return std::nullopt;
    }

    Pump pump_;
    RootLocator root_;
    bool wholeProcess_ = false;
};

}  // namespace murmo::testing
