#include "platform/linux/atspi/AtspiOwnTree.h"

#include <atspi/atspi-constants.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace murmo {

namespace {

using ErrorHandle = atspi_handles::Error;
using atspi_handles::Object;
using atspi_handles::Variant;

constexpr char kObjectBase[] = "/org/a11y/atspi/accessible";
constexpr char kNullPath[] = "/org/a11y/atspi/null";
constexpr char kRegistry[] = "org.a11y.atspi.Registry";
constexpr char kRegistryRoot[] = "/org/a11y/atspi/accessible/root";
constexpr char kAccessible[] = "org.a11y.atspi.Accessible";
constexpr char kApplication[] = "org.a11y.atspi.Application";
constexpr char kComponent[] = "org.a11y.atspi.Component";
constexpr char kText[] = "org.a11y.atspi.Text";
constexpr char kAction[] = "org.a11y.atspi.Action";
constexpr char kEventObject[] = "org.a11y.atspi.Event.Object";
// The registry answers Embed at once; a session still starting gets longer.
constexpr int kEmbedTimeoutMilliseconds = 30000;

constexpr char kInterfaces[] = R"xml(<node>
<interface name="org.a11y.atspi.Accessible">
  <property name="Name" type="s" access="read"/>
  <property name="Description" type="s" access="read"/>
  <property name="Parent" type="(so)" access="read"/>
  <property name="ChildCount" type="i" access="read"/>
  <property name="Locale" type="s" access="read"/>
  <property name="AccessibleId" type="s" access="read"/>
  <method name="GetChildAtIndex"><arg direction="in" type="i"/><arg direction="out" type="(so)"/></method>
  <method name="GetChildren"><arg direction="out" type="a(so)"/></method>
  <method name="GetIndexInParent"><arg direction="out" type="i"/></method>
  <method name="GetRelationSet"><arg direction="out" type="a(ua(so))"/></method>
  <method name="GetRole"><arg direction="out" type="u"/></method>
  <method name="GetRoleName"><arg direction="out" type="s"/></method>
  <method name="GetLocalizedRoleName"><arg direction="out" type="s"/></method>
  <method name="GetState"><arg direction="out" type="au"/></method>
  <method name="GetAttributes"><arg direction="out" type="a{ss}"/></method>
  <method name="GetApplication"><arg direction="out" type="(so)"/></method>
  <method name="GetInterfaces"><arg direction="out" type="as"/></method>
</interface>
<interface name="org.a11y.atspi.Application">
  <property name="ToolkitName" type="s" access="read"/>
  <property name="Version" type="s" access="read"/>
  <property name="AtspiVersion" type="s" access="read"/>
  <property name="Id" type="i" access="readwrite"/>
  <method name="GetLocale"><arg direction="in" type="u"/><arg direction="out" type="s"/></method>
</interface>
<interface name="org.a11y.atspi.Component">
  <method name="Contains"><arg direction="in" type="i"/><arg direction="in" type="i"/><arg direction="in" type="u"/><arg direction="out" type="b"/></method>
  <method name="GetExtents"><arg direction="in" type="u"/><arg direction="out" type="(iiii)"/></method>
  <method name="GetPosition"><arg direction="in" type="u"/><arg direction="out" type="i"/><arg direction="out" type="i"/></method>
  <method name="GetSize"><arg direction="out" type="i"/><arg direction="out" type="i"/></method>
  <method name="GetLayer"><arg direction="out" type="u"/></method>
  <method name="GetMDIZOrder"><arg direction="out" type="n"/></method>
  <method name="GrabFocus"><arg direction="out" type="b"/></method>
  <method name="GetAlpha"><arg direction="out" type="d"/></method>
</interface>
<interface name="org.a11y.atspi.Text">
  <property name="CharacterCount" type="i" access="read"/>
  <property name="CaretOffset" type="i" access="read"/>
  <method name="GetText"><arg direction="in" type="i"/><arg direction="in" type="i"/><arg direction="out" type="s"/></method>
  <method name="GetCharacterAtOffset"><arg direction="in" type="i"/><arg direction="out" type="i"/></method>
  <method name="GetStringAtOffset"><arg direction="in" type="i"/><arg direction="in" type="u"/><arg direction="out" type="s"/><arg direction="out" type="i"/><arg direction="out" type="i"/></method>
  <method name="GetNSelections"><arg direction="out" type="i"/></method>
  <method name="GetSelection"><arg direction="in" type="i"/><arg direction="out" type="i"/><arg direction="out" type="i"/></method>
  <method name="GetDefaultAttributes"><arg direction="out" type="a{ss}"/></method>
</interface>
<interface name="org.a11y.atspi.Action">
  <property name="NActions" type="i" access="read"/>
  <method name="GetDescription"><arg direction="in" type="i"/><arg direction="out" type="s"/></method>
  <method name="GetName"><arg direction="in" type="i"/><arg direction="out" type="s"/></method>
  <method name="GetLocalizedName"><arg direction="in" type="i"/><arg direction="out" type="s"/></method>
  <method name="GetKeyBinding"><arg direction="in" type="i"/><arg direction="out" type="s"/></method>
  <method name="GetActions"><arg direction="out" type="a(sss)"/></method>
  <method name="DoAction"><arg direction="in" type="i"/><arg direction="out" type="b"/></method>
</interface>
</node>)xml";

std::string roleName(std::uint32_t role) {
    switch (role) {
        case ATSPI_ROLE_APPLICATION: return "application";
        case ATSPI_ROLE_NOTIFICATION: return "notification";
        case ATSPI_ROLE_PANEL: return "panel";
        case ATSPI_ROLE_TEXT: return "text";
        case ATSPI_ROLE_PUSH_BUTTON: return "push button";
        default: return "unknown";
    }
}

// A character range of a UTF-8 text, clamped to it; end -1 is the end.
std::string characters(const std::string& text, int start, int end) {
    const glong count = g_utf8_strlen(text.c_str(), static_cast<gssize>(text.size()));
    if (end < 0 || end > count) end = static_cast<int>(count);
    start = std::clamp(start, 0, end);
    const char* from = g_utf8_offset_to_pointer(text.c_str(), start);
    const char* to = g_utf8_offset_to_pointer(text.c_str(), end);
    return std::string(from, to);
}

int characterCount(const std::string& text) {
    return static_cast<int>(g_utf8_strlen(text.c_str(), static_cast<gssize>(text.size())));
}

}  // namespace

AtspiOwnTree::AtspiOwnTree(MainLoop& loop, std::string applicationName)
    : loop_(loop), applicationName_(std::move(applicationName)), self_(std::make_shared<AtspiOwnTree*>(this)) {
    introspection_ = g_dbus_node_info_new_for_xml(kInterfaces, nullptr);
    nodes_[kRootId] = Entry{.node = {.role = ATSPI_ROLE_APPLICATION, .name = applicationName_, .showing = true}};
}

AtspiOwnTree::~AtspiOwnTree() {
    *self_ = nullptr;
    g_cancellable_cancel(cancellable_.get());
    if (connection_ && subtree_ != 0) g_dbus_connection_unregister_subtree(connection_.get(), subtree_);
    if (connection_) g_dbus_connection_close(connection_.get(), nullptr, nullptr, nullptr);
    if (session_) g_dbus_connection_close(session_.get(), nullptr, nullptr, nullptr);
    if (introspection_) g_dbus_node_info_unref(introspection_);
}

// ---- Registration ------------------------------------------------------------------

void AtspiOwnTree::start() {
    if (const char* address = std::getenv("AT_SPI_BUS_ADDRESS"); address && *address) {
        connectTo(address);
        return;
    }
    // A connection of our own to the session bus: the shared one ends the
    // process when the session bus goes away.
    GError* raw = nullptr;
    const atspi_handles::String sessionAddress(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    ErrorHandle error(raw);
    if (!sessionAddress) return;
    g_dbus_connection_new_for_address(sessionAddress.get(),
                                      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                      nullptr, cancellable_.get(), &AtspiOwnTree::onSessionConnected, this);
}

void AtspiOwnTree::onSessionConnected(GObject*, GAsyncResult* result, gpointer self) {
    GError* raw = nullptr;
    Object<GDBusConnection> session(g_dbus_connection_new_for_address_finish(result, &raw));
    ErrorHandle error(raw);
    // Failed, or cancelled with the tree.
    if (!session) return;
    auto* tree = static_cast<AtspiOwnTree*>(self);
    g_dbus_connection_set_exit_on_close(session.get(), FALSE);
    tree->session_ = std::move(session);
    g_dbus_connection_call(tree->session_.get(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
                           G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, kEmbedTimeoutMilliseconds,
                           tree->cancellable_.get(), &AtspiOwnTree::onAddress, tree);
}

void AtspiOwnTree::onAddress(GObject* source, GAsyncResult* result, gpointer self) {
    GError* raw = nullptr;
    Variant reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
    ErrorHandle error(raw);
    // Cancelled: the tree is gone.
    if (!reply) return;
    auto* tree = static_cast<AtspiOwnTree*>(self);
    const char* address = nullptr;
    g_variant_get(reply.get(), "(&s)", &address);
    if (address && *address) tree->connectTo(address);
    g_dbus_connection_close(tree->session_.get(), nullptr, nullptr, nullptr);
    tree->session_.reset();
}

void AtspiOwnTree::connectTo(const std::string& address) {
    g_dbus_connection_new_for_address(address.c_str(),
                                      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                      nullptr, cancellable_.get(), &AtspiOwnTree::onConnected, this);
}

void AtspiOwnTree::onConnected(GObject*, GAsyncResult* result, gpointer self) {
    GError* raw = nullptr;
    Object<GDBusConnection> connection(g_dbus_connection_new_for_address_finish(result, &raw));
    ErrorHandle error(raw);
    if (!connection) return;
    auto* tree = static_cast<AtspiOwnTree*>(self);
    // A bus that goes away must not end the program.
    g_dbus_connection_set_exit_on_close(connection.get(), FALSE);
    tree->connection_ = std::move(connection);
    tree->registerObjects();
}

void AtspiOwnTree::registerObjects() {
    static const GDBusSubtreeVTable vtable = {
        &AtspiOwnTree::enumerate, &AtspiOwnTree::introspect, &AtspiOwnTree::dispatch, {}};
    GError* raw = nullptr;
    subtree_ =
        g_dbus_connection_register_subtree(connection_.get(), kObjectBase, &vtable,
                                           G_DBUS_SUBTREE_FLAGS_DISPATCH_TO_UNENUMERATED_NODES, this, nullptr, &raw);
    ErrorHandle error(raw);
    if (subtree_ == 0) return;
    const char* name = g_dbus_connection_get_unique_name(connection_.get());
    g_dbus_connection_call(connection_.get(), kRegistry, kRegistryRoot, "org.a11y.atspi.Socket", "Embed",
                           g_variant_new("((so))", name, pathOf(kRootId).c_str()), G_VARIANT_TYPE("((so))"),
                           G_DBUS_CALL_FLAGS_NONE, kEmbedTimeoutMilliseconds, cancellable_.get(),
                           &AtspiOwnTree::onEmbedded, this);
}

void AtspiOwnTree::onEmbedded(GObject* source, GAsyncResult* result, gpointer self) {
    GError* raw = nullptr;
    Variant reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
    ErrorHandle error(raw);
    if (!reply) return;
    auto* tree = static_cast<AtspiOwnTree*>(self);
    const char* bus = nullptr;
    const char* path = nullptr;
    g_variant_get(reply.get(), "((&s&o))", &bus, &path);
    tree->desktopBus_ = bus ? bus : "";
    tree->desktopPath_ = path ? path : "";
    tree->registered_ = true;
    if (tree->registeredHandler_) tree->registeredHandler_();
}

// ---- The nodes ---------------------------------------------------------------------

std::string AtspiOwnTree::pathOf(const std::string& id) const { return std::string(kObjectBase) + "/" + id; }

const AtspiOwnTree::Entry* AtspiOwnTree::entryAt(const std::string& path) const {
    const std::string prefix = std::string(kObjectBase) + "/";
    if (path.rfind(prefix, 0) != 0) return nullptr;
    const auto found = nodes_.find(path.substr(prefix.size()));
    return found == nodes_.end() ? nullptr : &found->second;
}

std::vector<std::string> AtspiOwnTree::childrenOf(const std::string& id) const {
    const auto found = nodes_.find(id);
    return found == nodes_.end() ? std::vector<std::string>{} : found->second.children;
}

GVariant* AtspiOwnTree::referenceTo(const std::string& id) const {
    const char* name = connection_ ? g_dbus_connection_get_unique_name(connection_.get()) : "";
    return g_variant_new("(so)", name ? name : "", pathOf(id).c_str());
}

GVariant* AtspiOwnTree::parentReference(const Entry& entry, const std::string& id) const {
    if (id == kRootId) {
        if (desktopBus_.empty()) return g_variant_new("(so)", "", kNullPath);
        return g_variant_new("(so)", desktopBus_.c_str(), desktopPath_.c_str());
    }
    return referenceTo(entry.parent);
}

void AtspiOwnTree::setNode(const std::string& id, const std::string& parent, AtspiOwnNode node) {
    auto found = nodes_.find(id);
    if (found == nodes_.end()) {
        auto parentEntry = nodes_.find(parent);
        if (parentEntry == nodes_.end()) return;
        parentEntry->second.children.push_back(id);
        const bool showing = node.showing;
        nodes_[id] = Entry{.node = std::move(node), .parent = parent};
        emitChildAdded(parent, static_cast<int>(parentEntry->second.children.size()) - 1, id);
        // A listener may still hold an object of an earlier node at this
        // path: the name it remembers is replaced.
        emit(id, "PropertyChange", "accessible-name", 0, 0, g_variant_new_string(nodes_[id].node.name.c_str()));
        if (showing) emitShowing(id);
        return;
    }
    auto& entry = found->second;
    const bool renamed = entry.node.name != node.name;
    const bool showingChanged = entry.node.showing != node.showing;
    entry.node = std::move(node);
    if (renamed) emit(id, "PropertyChange", "accessible-name", 0, 0, g_variant_new_string(entry.node.name.c_str()));
    if (showingChanged) emitShowing(id);
}

void AtspiOwnTree::removeNode(const std::string& id) {
    const auto found = nodes_.find(id);
    if (found == nodes_.end() || id == kRootId) return;
    const std::string parent = found->second.parent;
    removeBelow(id);
    auto& siblings = nodes_[parent].children;
    const auto at = std::find(siblings.begin(), siblings.end(), id);
    const int index = static_cast<int>(at - siblings.begin());
    if (at != siblings.end()) siblings.erase(at);
    nodes_.erase(id);
    emitChildRemoved(parent, index, id);
}

void AtspiOwnTree::removeBelow(const std::string& id) {
    const auto children = nodes_[id].children;
    for (const auto& child : children) {
        removeBelow(child);
        nodes_.erase(child);
    }
    nodes_[id].children.clear();
}

// ---- Events ------------------------------------------------------------------------

void AtspiOwnTree::emit(const std::string& id, const char* member, const char* detail, int detail1, int detail2,
                        GVariant* data) {
    Variant owned(g_variant_ref_sink(data));
    if (!registered_ || !connection_) return;
    // Queued on the connection: nothing here waits for the bus.
    g_dbus_connection_emit_signal(connection_.get(), nullptr, pathOf(id).c_str(), kEventObject, member,
                                  g_variant_new("(siiva{sv})", detail, detail1, detail2, owned.get(), nullptr),
                                  nullptr);
}

void AtspiOwnTree::emitChildAdded(const std::string& parent, int index, const std::string& child) {
    emit(parent, "ChildrenChanged", "add", index, 0, referenceTo(child));
}

void AtspiOwnTree::emitChildRemoved(const std::string& parent, int index, const std::string& child) {
    emit(parent, "ChildrenChanged", "remove", index, 0, referenceTo(child));
}

void AtspiOwnTree::emitShowing(const std::string& id) {
    const auto found = nodes_.find(id);
    if (found == nodes_.end()) return;
    const int showing = found->second.node.showing ? 1 : 0;
    emit(id, "StateChanged", "visible", showing, 0, g_variant_new_int32(0));
    emit(id, "StateChanged", "showing", showing, 0, g_variant_new_int32(0));
}

void AtspiOwnTree::emitAnnouncement(const std::string& id, const std::string& text, int politeness) {
    emit(id, "Announcement", "", politeness, 0, g_variant_new_string(text.c_str()));
}

// ---- Serving the bus ---------------------------------------------------------------

char** AtspiOwnTree::enumerate(GDBusConnection*, const char*, const char*, gpointer self) {
    const auto& nodes = static_cast<AtspiOwnTree*>(self)->nodes_;
    GPtrArray* names = g_ptr_array_new();
    for (const auto& [id, entry] : nodes) g_ptr_array_add(names, g_strdup(id.c_str()));
    g_ptr_array_add(names, nullptr);
    return reinterpret_cast<char**>(g_ptr_array_free(names, FALSE));
}

GDBusInterfaceInfo** AtspiOwnTree::introspect(GDBusConnection*, const char*, const char*, const char* node,
                                              gpointer self) {
    auto* tree = static_cast<AtspiOwnTree*>(self);
    if (!node) return nullptr;
    const auto found = tree->nodes_.find(node);
    if (found == tree->nodes_.end()) return nullptr;
    GPtrArray* infos = g_ptr_array_new();
    for (const auto& name : tree->interfacesOf(node, found->second)) {
        g_ptr_array_add(
            infos, g_dbus_interface_info_ref(g_dbus_node_info_lookup_interface(tree->introspection_, name.c_str())));
    }
    g_ptr_array_add(infos, nullptr);
    return reinterpret_cast<GDBusInterfaceInfo**>(g_ptr_array_free(infos, FALSE));
}

const GDBusInterfaceVTable* AtspiOwnTree::dispatch(GDBusConnection*, const char*, const char*, const char*, const char*,
                                                   gpointer* userData, gpointer self) {
    static const GDBusInterfaceVTable vtable = {
        &AtspiOwnTree::onMethodCall, &AtspiOwnTree::onGetProperty, &AtspiOwnTree::onSetProperty, {}};
    *userData = self;
    return &vtable;
}

std::vector<std::string> AtspiOwnTree::interfacesOf(const std::string& id, const Entry& entry) const {
    std::vector<std::string> names{kAccessible, kComponent};
    if (id == kRootId) names = {kAccessible, kApplication};
    if (entry.node.text) names.emplace_back(kText);
    if (entry.node.press) names.emplace_back(kAction);
    return names;
}

void AtspiOwnTree::onMethodCall(GDBusConnection*, const char*, const char* path, const char* interface,
                                const char* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                                gpointer self) {
    auto* tree = static_cast<AtspiOwnTree*>(self);
    const auto* entry = tree->entryAt(path);
    if (!entry) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownObject",
                                                   "The object is gone");
        return;
    }
    const std::string id = std::string(path).substr(std::strlen(kObjectBase) + 1);
    GVariant* reply = nullptr;
    if (std::strcmp(interface, kAccessible) == 0) {
        reply = tree->accessibleMethod(id, *entry, method, parameters);
    } else if (std::strcmp(interface, kComponent) == 0) {
        reply = tree->componentMethod(*entry, method, parameters);
    } else if (std::strcmp(interface, kText) == 0) {
        reply = tree->textMethod(*entry, method, parameters);
    } else if (std::strcmp(interface, kAction) == 0) {
        // The press may replace this very node: it runs after the reply.
        reply = tree->actionMethod(*entry, method, parameters);
    } else if (std::strcmp(interface, kApplication) == 0 && std::strcmp(method, "GetLocale") == 0) {
        reply = g_variant_new("(s)", "");
    }
    if (!reply) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                                   "Not offered here");
        return;
    }
    g_dbus_method_invocation_return_value(invocation, reply);
}

GVariant* AtspiOwnTree::stateOf(const std::string& id, const Entry& entry) const {
    std::uint64_t states = 1ULL << ATSPI_STATE_ENABLED | 1ULL << ATSPI_STATE_SENSITIVE;
    if (entry.node.showing) states |= 1ULL << ATSPI_STATE_SHOWING | 1ULL << ATSPI_STATE_VISIBLE;
    if (entry.node.text) states |= 1ULL << ATSPI_STATE_READ_ONLY | 1ULL << ATSPI_STATE_SELECTABLE_TEXT;
    if (entry.node.text) states |= 1ULL << ATSPI_STATE_MULTI_LINE;
    if (id == kRootId) states = 0;
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("au"));
    g_variant_builder_add(&builder, "u", static_cast<std::uint32_t>(states & 0xffffffffU));
    g_variant_builder_add(&builder, "u", static_cast<std::uint32_t>(states >> 32));
    return g_variant_new("(au)", &builder);
}

GVariant* AtspiOwnTree::accessibleMethod(const std::string& id, const Entry& entry, const char* method,
                                         GVariant* parameters) const {
    const auto is = [method](const char* name) { return std::strcmp(method, name) == 0; };
    if (is("GetRole")) return g_variant_new("(u)", entry.node.role);
    if (is("GetRoleName") || is("GetLocalizedRoleName")) return g_variant_new("(s)", roleName(entry.node.role).c_str());
    if (is("GetState")) return stateOf(id, entry);
    if (is("GetApplication")) return g_variant_new("(@(so))", referenceTo(kRootId));
    if (is("GetAttributes")) return g_variant_new("(@a{ss})", g_variant_new_array(G_VARIANT_TYPE("{ss}"), nullptr, 0));
    if (is("GetRelationSet")) {
        return g_variant_new("(@a(ua(so)))", g_variant_new_array(G_VARIANT_TYPE("(ua(so))"), nullptr, 0));
    }
    if (is("GetInterfaces")) {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
        for (const auto& name : interfacesOf(id, entry)) g_variant_builder_add(&builder, "s", name.c_str());
        return g_variant_new("(as)", &builder);
    }
    if (is("GetChildAtIndex")) {
        gint32 index = 0;
        g_variant_get(parameters, "(i)", &index);
        if (index < 0 || index >= static_cast<int>(entry.children.size())) {
            return g_variant_new("((so))", "", kNullPath);
        }
        return g_variant_new("(@(so))", referenceTo(entry.children[static_cast<std::size_t>(index)]));
    }
    if (is("GetChildren")) {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a(so)"));
        for (const auto& child : entry.children) g_variant_builder_add_value(&builder, referenceTo(child));
        return g_variant_new("(a(so))", &builder);
    }
    if (is("GetIndexInParent")) {
        if (id == kRootId) return g_variant_new("(i)", -1);
        const auto& siblings = nodes_.at(entry.parent).children;
        const auto at = std::find(siblings.begin(), siblings.end(), id);
        return g_variant_new("(i)", static_cast<gint32>(at - siblings.begin()));
    }
    return nullptr;
}

GVariant* AtspiOwnTree::componentMethod(const Entry& entry, const char* method, GVariant* parameters) const {
    const auto is = [method](const char* name) { return std::strcmp(method, name) == 0; };
    const AtspiPixelExtents box = entry.node.extents ? entry.node.extents() : AtspiPixelExtents{};
    if (is("GetExtents")) return g_variant_new("((iiii))", box.x, box.y, box.width, box.height);
    if (is("GetPosition")) return g_variant_new("(ii)", box.x, box.y);
    if (is("GetSize")) return g_variant_new("(ii)", box.width, box.height);
    if (is("Contains")) {
        gint32 x = 0;
        gint32 y = 0;
        guint32 coordinates = 0;
        g_variant_get(parameters, "(iiu)", &x, &y, &coordinates);
        const bool inside = x >= box.x && y >= box.y && x < box.x + box.width && y < box.y + box.height;
        return g_variant_new("(b)", inside);
    }
    if (is("GetLayer")) return g_variant_new("(u)", static_cast<guint32>(ATSPI_LAYER_POPUP));
    if (is("GetMDIZOrder")) return g_variant_new("(n)", static_cast<gint16>(0));
    // The keyboard focus stays in the field the user dictates into.
    if (is("GrabFocus")) return g_variant_new("(b)", FALSE);
    if (is("GetAlpha")) return g_variant_new("(d)", 1.0);
    return nullptr;
}

GVariant* AtspiOwnTree::textMethod(const Entry& entry, const char* method, GVariant* parameters) const {
    const auto is = [method](const char* name) { return std::strcmp(method, name) == 0; };
    const std::string& text = *entry.node.text;
    const int count = characterCount(text);
    if (is("GetText")) {
        gint32 start = 0;
        gint32 end = 0;
        g_variant_get(parameters, "(ii)", &start, &end);
        return g_variant_new("(s)", characters(text, start, end).c_str());
    }
    if (is("GetCharacterAtOffset")) {
        gint32 offset = 0;
        g_variant_get(parameters, "(i)", &offset);
        if (offset < 0 || offset >= count) return g_variant_new("(i)", 0);
        return g_variant_new("(i)",
                             static_cast<gint32>(g_utf8_get_char(g_utf8_offset_to_pointer(text.c_str(), offset))));
    }
    if (is("GetStringAtOffset")) {
        gint32 offset = 0;
        guint32 granularity = 0;
        g_variant_get(parameters, "(iu)", &offset, &granularity);
        if (granularity == ATSPI_TEXT_GRANULARITY_CHAR && offset >= 0 && offset < count) {
            return g_variant_new("(sii)", characters(text, offset, offset + 1).c_str(), offset, offset + 1);
        }
        // Coarser units: the answer is read as one piece.
        return g_variant_new("(sii)", text.c_str(), 0, count);
    }
    const auto& selection = entry.node.selection;
    const bool selected = selection.end > selection.start;
    if (is("GetNSelections")) return g_variant_new("(i)", selected ? 1 : 0);
    if (is("GetSelection")) {
        if (!selected) return g_variant_new("(ii)", 0, 0);
        return g_variant_new("(ii)", static_cast<gint32>(std::min<std::size_t>(selection.start, count)),
                             static_cast<gint32>(std::min<std::size_t>(selection.end, count)));
    }
    if (is("GetDefaultAttributes")) {
        return g_variant_new("(@a{ss})", g_variant_new_array(G_VARIANT_TYPE("{ss}"), nullptr, 0));
    }
    return nullptr;
}

GVariant* AtspiOwnTree::actionMethod(const Entry& entry, const char* method, GVariant* parameters) {
    const auto is = [method](const char* name) { return std::strcmp(method, name) == 0; };
    if (is("GetActions")) return g_variant_new_parsed("([('click', '', '')],)");
    if (is("GetName") || is("GetLocalizedName")) return g_variant_new("(s)", "click");
    if (is("GetDescription") || is("GetKeyBinding")) return g_variant_new("(s)", "");
    if (is("DoAction")) {
        gint32 index = 0;
        g_variant_get(parameters, "(i)", &index);
        if (index != 0 || !entry.node.press) return g_variant_new("(b)", FALSE);
        loop_.post([weak = std::weak_ptr<AtspiOwnTree*>(self_), press = entry.node.press] {
            const auto alive = weak.lock();
            if (alive && *alive) press();
        });
        return g_variant_new("(b)", TRUE);
    }
    return nullptr;
}

GVariant* AtspiOwnTree::onGetProperty(GDBusConnection*, const char*, const char* path, const char* interface,
                                      const char* property, GError** error, gpointer self) {
    auto* tree = static_cast<AtspiOwnTree*>(self);
    const auto* entry = tree->entryAt(path);
    if (!entry) {
        g_set_error_literal(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT, "The object is gone");
        return nullptr;
    }
    const std::string id = std::string(path).substr(std::strlen(kObjectBase) + 1);
    const auto is = [property](const char* name) { return std::strcmp(property, name) == 0; };
    if (std::strcmp(interface, kAccessible) == 0) {
        if (is("Name")) return g_variant_new_string(entry->node.name.c_str());
        if (is("Parent")) return tree->parentReference(*entry, id);
        if (is("ChildCount")) return g_variant_new_int32(static_cast<gint32>(entry->children.size()));
        if (is("Description") || is("Locale") || is("AccessibleId")) return g_variant_new_string("");
    } else if (std::strcmp(interface, kApplication) == 0) {
        if (is("ToolkitName")) return g_variant_new_string(tree->applicationName_.c_str());
        if (is("Version")) return g_variant_new_string("1");
        if (is("AtspiVersion")) return g_variant_new_string("2.1");
        if (is("Id")) return g_variant_new_int32(tree->applicationId_);
    } else if (std::strcmp(interface, kText) == 0 && entry->node.text) {
        if (is("CharacterCount")) return g_variant_new_int32(characterCount(*entry->node.text));
        if (is("CaretOffset")) return g_variant_new_int32(0);
    } else if (std::strcmp(interface, kAction) == 0) {
        if (is("NActions")) return g_variant_new_int32(entry->node.press ? 1 : 0);
    }
    g_set_error_literal(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "Not offered here");
    return nullptr;
}

gboolean AtspiOwnTree::onSetProperty(GDBusConnection*, const char*, const char*, const char* interface,
                                     const char* property, GVariant* value, GError** error, gpointer self) {
    if (std::strcmp(interface, kApplication) == 0 && std::strcmp(property, "Id") == 0) {
        static_cast<AtspiOwnTree*>(self)->applicationId_ = g_variant_get_int32(value);
        return TRUE;
    }
    g_set_error_literal(error, G_DBUS_ERROR, G_DBUS_ERROR_PROPERTY_READ_ONLY, "Read only");
    return FALSE;
}

}  // namespace murmo
