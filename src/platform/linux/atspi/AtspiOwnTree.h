#pragma once

// A small accessible tree of this process's own, served on the accessibility
// bus for what no toolkit widget stands for (the HUD's bare X window): an
// application root embedded in the desktop through the registry's
// org.a11y.atspi.Socket.Embed, with nodes below it that answer the
// Accessible, Component, Text and Action interfaces.
//
// It has a connection of its own to the accessibility bus (the toolkit's
// connection serves the toolkit's tree at the same root path), made without
// blocking: the address question, the connection and the Embed call all
// answer on the main loop later; isRegistered() turns true once the registry
// took the root. Until then changes are kept and no event is sent.
//
// Events go out as signals, never waiting for anything: children-changed when
// a node comes or goes, property-change of the name when it changes, and
// state-changed showing/visible when a node shows or hides. Nodes are never
// focusable: assistive technology reads and presses them while the keyboard
// focus stays where the user works.
//
// Names and texts are the user's words: nothing here logs them.
//
// Main thread only; bus calls are dispatched on GLib's default main context.

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/HUDSurface.h"
#include "platform/linux/atspi/AtspiHandles.h"
#include "runtime/MainLoop.h"

namespace murmo {

// A node's extents in screen pixels, from the top left.
struct AtspiPixelExtents {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct AtspiOwnNode {
    // An AtspiRole value.
    std::uint32_t role = 0;
    std::string name{};
    bool showing = false;
    // Nodes with a text offer the Text interface; the text is read-only.
    std::optional<std::string> text{};
    HUDTextSelection selection{};
    // Nodes with a press offer the Action interface ("click").
    std::function<void()> press{};
    std::function<AtspiPixelExtents()> extents{};
};

class AtspiOwnTree {
public:
    static constexpr char kRootId[] = "root";

    AtspiOwnTree(MainLoop& loop, std::string applicationName);
    ~AtspiOwnTree();
    AtspiOwnTree(const AtspiOwnTree&) = delete;
    AtspiOwnTree& operator=(const AtspiOwnTree&) = delete;

    // Starts connecting and registering; returns at once.
    void start();
    bool isRegistered() const { return registered_; }
    // Called once on the main loop when the root is registered.
    void setRegisteredHandler(std::function<void()> handler) { registeredHandler_ = std::move(handler); }

    // Adds the node (a letter-and-digit id) as the last child of `parent` or
    // replaces the node with this id, and tells listeners what changed.
    void setNode(const std::string& id, const std::string& parent, AtspiOwnNode node);
    // Removes a node with its children; nothing when there is none.
    void removeNode(const std::string& id);
    bool hasNode(const std::string& id) const { return nodes_.contains(id); }
    std::vector<std::string> childrenOf(const std::string& id) const;
    // An Announcement event from the node (newer screen readers speak it).
    void emitAnnouncement(const std::string& id, const std::string& text, int politeness);
    // A state-changed showing event for the node as it is.
    void emitShowing(const std::string& id);

private:
    struct Entry {
        AtspiOwnNode node{};
        std::string parent{};
        std::vector<std::string> children{};
    };

    static void onSessionConnected(GObject* source, GAsyncResult* result, gpointer self);
    static void onAddress(GObject* source, GAsyncResult* result, gpointer self);
    static void onConnected(GObject* source, GAsyncResult* result, gpointer self);
    static void onEmbedded(GObject* source, GAsyncResult* result, gpointer self);
    void connectTo(const std::string& address);
    void registerObjects();

    static char** enumerate(GDBusConnection*, const char*, const char*, gpointer self);
    static GDBusInterfaceInfo** introspect(GDBusConnection*, const char*, const char*, const char* node, gpointer self);
    static const GDBusInterfaceVTable* dispatch(GDBusConnection*, const char*, const char*, const char* interface,
                                                const char* node, gpointer* userData, gpointer self);
    static void onMethodCall(GDBusConnection*, const char*, const char* path, const char* interface, const char* method,
                             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
    static GVariant* onGetProperty(GDBusConnection*, const char*, const char* path, const char* interface,
                                   const char* property, GError** error, gpointer self);
    static gboolean onSetProperty(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
                                  GError**, gpointer);

    const Entry* entryAt(const std::string& path) const;
    std::string pathOf(const std::string& id) const;
    GVariant* referenceTo(const std::string& id) const;
    GVariant* parentReference(const Entry& entry, const std::string& id) const;
    GVariant* accessibleMethod(const std::string& id, const Entry& entry, const char* method,
                               GVariant* parameters) const;
    GVariant* componentMethod(const Entry& entry, const char* method, GVariant* parameters) const;
    GVariant* textMethod(const Entry& entry, const char* method, GVariant* parameters) const;
    GVariant* actionMethod(const Entry& entry, const char* method, GVariant* parameters);
    GVariant* stateOf(const std::string& id, const Entry& entry) const;
    std::vector<std::string> interfacesOf(const std::string& id, const Entry& entry) const;

    void emit(const std::string& id, const char* member, const char* detail, int detail1, int detail2, GVariant* data);
    void emitChildAdded(const std::string& parent, int index, const std::string& child);
    void emitChildRemoved(const std::string& parent, int index, const std::string& child);
    void removeBelow(const std::string& id);

    MainLoop& loop_;
    std::string applicationName_;
    // Asked for the accessibility bus's address, closed once it answered.
    atspi_handles::Object<GDBusConnection> session_;
    atspi_handles::Object<GDBusConnection> connection_;
    atspi_handles::Object<GCancellable> cancellable_{g_cancellable_new()};
    unsigned subtree_ = 0;
    bool registered_ = false;
    std::int32_t applicationId_ = 0;
    // The desktop the registry embedded the root in.
    std::string desktopBus_;
    std::string desktopPath_;
    std::function<void()> registeredHandler_;
    std::map<std::string, Entry> nodes_;
    GDBusNodeInfo* introspection_ = nullptr;
    // Ends presses posted to the loop after the tree is gone.
    std::shared_ptr<AtspiOwnTree*> self_;
};

}  // namespace murmo
