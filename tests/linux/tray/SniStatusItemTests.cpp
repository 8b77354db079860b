// The tray backend against a tray host played by the test: registration with
// the watcher (again after the watcher restarts), the item's properties, its
// icon as panels of either shade show it, the menu as the host reads and
// clicks it, and leaving the bus.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/tray/SniStatusBar.h"
#include "platform/linux/tray/TrayIconLoader.h"
#include "runtime/glib/GLibLoop.h"
#include "support/linux/StatusNotifierHost.h"

namespace murmo::testing {
namespace {

namespace fs = std::filesystem;

// The repository's resources folder as a bundle's resources.
class ResourcesBundle final : public Bundle {
public:
    fs::path bundleURL() const override { return MURMO_SOURCE_DIR; }
    std::optional<fs::path> executableURL() const override { return std::nullopt; }
    std::optional<fs::path> resourceURL() const override { return fs::path(MURMO_SOURCE_DIR) / "resources"; }
    std::optional<std::string> bundleIdentifier() const override { return std::nullopt; }
    std::optional<nlohmann::json> infoDictionary() const override { return std::nullopt; }
    std::optional<fs::path> urlForResource(std::string_view name, std::string_view extension,
                                           std::string_view) const override {
        auto file = *resourceURL() / (std::string(name) + "." + std::string(extension));
        if (!fs::is_regular_file(file)) return std::nullopt;
        return file;
    }
    bool isMainBundle() const override { return true; }
};

std::shared_ptr<const TrayIconLoader> iconLoader() {
    return std::make_shared<TrayIconLoader>(std::make_shared<ResourcesBundle>(), TrayIconLoader::environmentDataDirs());
}

StatusItemImage menuBarIcon() {
    return {.candidates = {ImageSource::bundleResource("MenuBarIcon"), ImageSource::symbol("waveform.circle.fill")},
            .sidePoints = 18,
            .accessibilityDescription = "Murmo dictation"};
}

MenuItem titled(MenuItem item, std::string title) {
    item.title = std::move(title);
    return item;
}

// Every kind of item the host must render.
Menu statusMenu(std::string stateLine) {
    MenuItem paused = titled(MenuItem::command(MenuAction::togglePause), "Paused");
    paused.state = MenuItemState::on;
    MenuItem mixed = titled(MenuItem::command(MenuAction::toggleLaunchAtLogin), "Launch at login");
    mixed.state = MenuItemState::mixed;
    MenuItem disabled = titled(MenuItem::command(MenuAction::requestMic), "Allow microphone");
    disabled.enabled = false;
    Menu permissions{.items = {titled(MenuItem::command(MenuAction::requestAccessibility), "Accessibility")}};
    return Menu{.items = {titled(MenuItem::label(), std::move(stateLine)),
                          titled(MenuItem::command(MenuAction::openDashboard, "d", MenuModifierMask::command),
                                 "Open notes_2024"),
                          MenuItem::separator(), paused, mixed, disabled, MenuItem::opening("Permissions", permissions),
                          titled(MenuItem::command(MenuAction::openSettings, ",",
                                                   MenuModifierMask::command | MenuModifierMask::shift),
                                 "Settings"),
                          titled(MenuItem::command(MenuAction::quit, "q",
                                                   MenuModifierMask::command | MenuModifierMask::control),
                                 "Quit")},
                .autoenablesItems = false,
                .delegate = MenuTarget::applicationDelegate};
}

// The ids of the layout's children and their properties as GVariant text.
struct LaidOutItem {
    std::int32_t id = 0;
    std::string properties;
    std::vector<LaidOutItem> children;
};

LaidOutItem laidOut(GVariant* node) {
    LaidOutItem item;
    GVariant* properties = nullptr;
    GVariantIter* children = nullptr;
    g_variant_get(node, "(i@a{sv}av)", &item.id, &properties, &children);
    const glib::Variant ownedProperties(properties);
    const glib::String text(g_variant_print(properties, FALSE));
    item.properties = text.get();
    GVariant* child = nullptr;
    while (g_variant_iter_next(children, "v", &child)) {
        const glib::Variant ownedChild(child);
        item.children.push_back(laidOut(child));
    }
    g_variant_iter_free(children);
    return item;
}

class SniStatusItemTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host.startWatcher()) << "the test bus never gave the host the watcher's name";
        auto connected = SniStatusBar::connectSessionBus(loop, iconLoader());
        ASSERT_TRUE(connected) << connected.error();
        bar = std::move(*connected);
        availabilityHandle = bar->observeAvailability([&](bool available) { availability.push_back(available); });
        ASSERT_TRUE(pumpUntil([&] { return bar->isAvailable(); })) << "the bar never saw the watcher";
    }

    // A new item with the status menu, registered with the host.
    std::unique_ptr<StatusItem> registeredItem() {
        const auto before = host.registrations().size();
        auto item = bar->makeSquareStatusItem();
        EXPECT_EQ(item->setImage(menuBarIcon()), 0u);
        item->setMenu(statusMenu("Ready"));
        item->setHandlers({.menuWillOpen = [&] { ++menuWillOpenCalls; },
                           .onChoose = [&](MenuAction action) { chosen.push_back(action); }});
        EXPECT_TRUE(pumpUntil([&] { return host.registrations().size() > before; })) << "the item never registered";
        if (host.registrations().size() > before) busName = host.registrations().back();
        return item;
    }

    LaidOutItem layout(std::uint32_t* revision = nullptr) {
        const auto reply = host.menuCall(busName, "GetLayout",
                                         g_variant_new("(ii^as)", 0, -1, std::vector<const char*>{nullptr}.data()));
        EXPECT_TRUE(reply);
        if (!reply) return {};
        guint32 number = 0;
        GVariant* root = nullptr;
        g_variant_get(reply.get(), "(u@(ia{sv}av))", &number, &root);
        const glib::Variant ownedRoot(root);
        if (revision) *revision = number;
        return laidOut(root);
    }

    std::optional<std::int32_t> idOfLabel(const std::string& label) {
        for (const auto& child : layout().children) {
            if (child.properties.find("'label': <'" + label + "'>") != std::string::npos) return child.id;
        }
        return std::nullopt;
    }

    bool click(std::int32_t id, std::string* error = nullptr) {
        const auto reply = host.menuCall(busName, "Event",
                                         g_variant_new("(isvu)", id, "clicked", g_variant_new_string(""), 0u), error);
        return static_cast<bool>(reply);
    }

    GLibLoop loop;
    StatusNotifierHost host;
    std::unique_ptr<SniStatusBar> bar;
    std::vector<bool> availability;
    ObserverHandle availabilityHandle;
    std::string busName;
    int menuWillOpenCalls = 0;
    std::vector<MenuAction> chosen;
};

std::vector<std::vector<std::int32_t>> pixmapShapes(GVariant* pixmaps, std::vector<std::vector<std::uint8_t>>* bytes) {
    std::vector<std::vector<std::int32_t>> shapes;
    GVariantIter iter;
    g_variant_iter_init(&iter, pixmaps);
    gint32 width = 0;
    gint32 height = 0;
    GVariant* data = nullptr;
    while (g_variant_iter_next(&iter, "(ii@ay)", &width, &height, &data)) {
        const glib::Variant owned(data);
        gsize size = 0;
        const auto* raw = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(data, &size, 1));
        shapes.push_back({width, height, static_cast<std::int32_t>(size)});
        if (bytes) bytes->emplace_back(raw, raw + size);
    }
    return shapes;
}

std::string stringProperty(GVariant* properties, const char* name) {
    const glib::Variant value(g_variant_lookup_value(properties, name, nullptr));
    if (!value) return "<missing>";
    const glib::String text(g_variant_print(value.get(), FALSE));
    return text.get();
}

TEST_F(SniStatusItemTest, RegistersWithTheWatcherAndPublishesItsImageTitleAndMenu) {
    auto item = registeredItem();
    EXPECT_EQ(busName, "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1");
    const auto properties = host.itemProperties(busName);
    ASSERT_TRUE(properties);
    EXPECT_EQ(stringProperty(properties.get(), "Status"), "'Active'");
    EXPECT_EQ(stringProperty(properties.get(), "Category"), "'ApplicationStatus'");
    EXPECT_EQ(stringProperty(properties.get(), "Title"), "'Murmo dictation'");
    EXPECT_EQ(stringProperty(properties.get(), "ToolTip"), "('', [], 'Murmo dictation', '')");
    EXPECT_EQ(stringProperty(properties.get(), "Menu"), "'/MenuBar'");
    const glib::Variant menuPath(g_variant_lookup_value(properties.get(), "Menu", G_VARIANT_TYPE_OBJECT_PATH));
    EXPECT_TRUE(menuPath) << "Menu is not an object path";
    EXPECT_EQ(stringProperty(properties.get(), "ItemIsMenu"), "true");
    EXPECT_EQ(stringProperty(properties.get(), "IconName"), "'MenuBarIcon-symbolic'");
    EXPECT_EQ(stringProperty(properties.get(), "IconThemePath"),
              "'" + (fs::path(MURMO_SOURCE_DIR) / "resources/icons").string() + "'");

    const glib::Variant pixmaps(g_variant_lookup_value(properties.get(), "IconPixmap", nullptr));
    ASSERT_TRUE(pixmaps);
    std::vector<std::vector<std::uint8_t>> bytes;
    EXPECT_EQ(pixmapShapes(pixmaps.get(), &bytes),
              (std::vector<std::vector<std::int32_t>>{
                  {16, 16, 16 * 16 * 4}, {22, 22, 22 * 22 * 4}, {24, 24, 24 * 24 * 4}, {32, 32, 32 * 32 * 4}}));
    // Alpha first, network order: the corners are clear.
    EXPECT_EQ(bytes.front()[0], 0) << "a corner pixel is not transparent";
}

// ---- The icon on a panel ------------------------------------------------------------------------

struct Rgba {
    double red = 0;
    double green = 0;
    double blue = 0;
    // 0 to 1.
    double alpha = 0;
};

// The pixels of a network-order ARGB pixmap.
std::vector<Rgba> pixelsOfPixmap(const std::vector<std::uint8_t>& argb) {
    std::vector<Rgba> pixels;
    for (std::size_t at = 0; at + 3 < argb.size(); at += 4)
        pixels.push_back({double(argb[at + 1]), double(argb[at + 2]), double(argb[at + 3]), argb[at] / 255.0});
    return pixels;
}

// An icon file as a host draws it at 32 px, before any recolouring.
std::vector<Rgba> pixelsOfIconFile(const fs::path& file) {
    GError* raw = nullptr;
    const glib::Object<GdkPixbuf> image(gdk_pixbuf_new_from_file_at_scale(file.c_str(), 32, 32, TRUE, &raw));
    const glib::Error error(raw);
    EXPECT_TRUE(image) << file << ": " << (error ? error->message : "");
    std::vector<Rgba> pixels;
    if (!image || gdk_pixbuf_get_n_channels(image.get()) != 4) return pixels;
    const int stride = gdk_pixbuf_get_rowstride(image.get());
    const guint8* bytes = gdk_pixbuf_read_pixels(image.get());
    for (int y = 0; y < gdk_pixbuf_get_height(image.get()); ++y) {
        for (int x = 0; x < gdk_pixbuf_get_width(image.get()); ++x) {
            const guint8* pixel = bytes + y * stride + x * 4;
            pixels.push_back({double(pixel[0]), double(pixel[1]), double(pixel[2]), pixel[3] / 255.0});
        }
    }
    return pixels;
}

double meanAlpha(const std::vector<Rgba>& pixels) {
    double sum = 0;
    for (const auto& pixel : pixels) sum += pixel.alpha;
    return pixels.empty() ? 0 : sum / double(pixels.size());
}

// A symbolic icon is one colour, which the panel replaces: every solid pixel
// (at least 90 % of the most opaque one's alpha) has the same colour, to
// within the rounding of anti-aliased edges.
bool isOneColour(const std::vector<Rgba>& pixels) {
    const auto solid = std::ranges::max(pixels, {}, &Rgba::alpha);
    if (solid.alpha == 0) return false;
    return std::ranges::all_of(pixels, [&](const Rgba& pixel) {
        return pixel.alpha < 0.9 * solid.alpha ||
               (std::abs(pixel.red - solid.red) <= 2 && std::abs(pixel.green - solid.green) <= 2 &&
                std::abs(pixel.blue - solid.blue) <= 2);
    });
}

// WCAG's relative luminance of an sRGB colour, channels 0 to 255.
double luminance(double red, double green, double blue) {
    const auto linear = [](double channel) {
        channel /= 255;
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(red) + 0.7152 * linear(green) + 0.0722 * linear(blue);
}

// The share of the icon's ink (pixels at least half opaque) that, composed
// over a panel of grey `panel`, stands out from it by at least 3:1.
double shareReadableOn(const std::vector<Rgba>& pixels, double panel) {
    const double panelLuminance = luminance(panel, panel, panel);
    int ink = 0;
    int readable = 0;
    for (const auto& pixel : pixels) {
        if (pixel.alpha < 0.5) continue;
        ++ink;
        const auto over = [&](double channel) { return channel * pixel.alpha + panel * (1 - pixel.alpha); };
        const double shown = luminance(over(pixel.red), over(pixel.green), over(pixel.blue));
        const double contrast = (std::max(shown, panelLuminance) + 0.05) / (std::min(shown, panelLuminance) + 0.05);
        if (contrast >= 3) ++readable;
    }
    return ink == 0 ? 0 : double(readable) / ink;
}

// The icon an item publishes, in both forms.
struct PublishedIcon {
    std::string name;
    fs::path themePath;
    std::vector<std::vector<std::uint8_t>> pixmaps;
};

// The named icon's file as a host finds it: <theme path>/<theme>/<size>/<context>/<name>.svg.
std::optional<fs::path> resolveIconFile(const PublishedIcon& icon) {
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(icon.themePath, error)) {
        if (entry.path().filename() == icon.name + ".svg") return entry.path();
    }
    return std::nullopt;
}

TEST_F(SniStatusItemTest, TheIconShowsOnDarkAndLightPanelsByNameAndByPixmapsAndDimsInBoth) {
    auto item = registeredItem();
    const auto published = [&] {
        const auto properties = host.itemProperties(busName);
        PublishedIcon icon;
        const char* text = nullptr;
        if (g_variant_lookup(properties.get(), "IconName", "&s", &text)) icon.name = text;
        if (g_variant_lookup(properties.get(), "IconThemePath", "&s", &text)) icon.themePath = text;
        const glib::Variant pixmaps(g_variant_lookup_value(properties.get(), "IconPixmap", nullptr));
        if (pixmaps) pixmapShapes(pixmaps.get(), &icon.pixmaps);
        return icon;
    };
    constexpr double kDarkPanel = 0x20;
    constexpr double kLightPanel = 0xf0;

    const auto active = published();
    const auto activeFile = resolveIconFile(active);
    ASSERT_TRUE(activeFile) << "no " << active.name << " under " << active.themePath;
    EXPECT_TRUE(active.name.ends_with("-symbolic")) << "hosts recolour only symbolic names: " << active.name;
    EXPECT_TRUE(isOneColour(pixelsOfIconFile(*activeFile))) << *activeFile;
    ASSERT_EQ(active.pixmaps.size(), 4u);
    for (const auto& pixmap : active.pixmaps) {
        const auto pixels = pixelsOfPixmap(pixmap);
        const auto side = std::sqrt(double(pixels.size()));
        // A third of the ink at least: the strokes themselves, not a stray
        // pixel of their edge.
        EXPECT_GE(shareReadableOn(pixels, kDarkPanel), 1.0 / 3) << side << " px on a dark panel";
        EXPECT_GE(shareReadableOn(pixels, kLightPanel), 1.0 / 3) << side << " px on a light panel";
    }

    const auto newIcons = host.signalsNamed("NewIcon").size();
    item->setAppearsDisabled(true);
    ASSERT_TRUE(pumpUntil([&] { return host.signalsNamed("NewIcon").size() > newIcons; }));
    const auto dimmed = published();
    const auto dimmedFile = resolveIconFile(dimmed);
    ASSERT_TRUE(dimmedFile) << "no " << dimmed.name << " under " << dimmed.themePath;
    EXPECT_TRUE(dimmed.name.ends_with("-symbolic")) << dimmed.name;
    EXPECT_TRUE(isOneColour(pixelsOfIconFile(*dimmedFile))) << *dimmedFile;
    EXPECT_LT(meanAlpha(pixelsOfIconFile(*dimmedFile)), 0.75 * meanAlpha(pixelsOfIconFile(*activeFile)));
    ASSERT_EQ(dimmed.pixmaps.size(), active.pixmaps.size());
    for (std::size_t index = 0; index < active.pixmaps.size(); ++index) {
        EXPECT_LT(meanAlpha(pixelsOfPixmap(dimmed.pixmaps[index])),
                  0.75 * meanAlpha(pixelsOfPixmap(active.pixmaps[index])))
            << "pixmap " << index;
    }

    item->setAppearsDisabled(false);
    ASSERT_TRUE(pumpUntil([&] { return host.signalsNamed("NewIcon").size() > newIcons + 1; }));
    EXPECT_EQ(published().name, active.name);
}

TEST_F(SniStatusItemTest, TheHostReadsTheMenuSetLastAfterAboutToShow) {
    auto item = registeredItem();
    item->setHandlers({.menuWillOpen =
                           [&] {
                               ++menuWillOpenCalls;
                               item->setMenu(statusMenu("Dictating"));
                           },
                       .onChoose = {}});
    const auto reply = host.menuCall(busName, "AboutToShow", g_variant_new("(i)", 0));
    ASSERT_TRUE(reply);
    gboolean needUpdate = FALSE;
    g_variant_get(reply.get(), "(b)", &needUpdate);
    EXPECT_TRUE(needUpdate);
    EXPECT_EQ(menuWillOpenCalls, 1);

    const auto root = layout();
    EXPECT_EQ(root.id, 0);
    EXPECT_EQ(root.properties, "{'children-display': <'submenu'>}");
    const std::vector<std::string> expected{
        "{'enabled': <false>, 'label': <'Dictating'>}",
        "{'enabled': <true>, 'label': <'Open notes__2024'>, 'shortcut': <[['Control', 'd']]>}",
        "{'type': <'separator'>}",
        "{'enabled': <true>, 'label': <'Paused'>, 'toggle-state': <1>, 'toggle-type': <'checkmark'>}",
        "{'enabled': <true>, 'label': <'Launch at login'>, 'toggle-state': <-1>, 'toggle-type': <'checkmark'>}",
        "{'enabled': <false>, 'label': <'Allow microphone'>}",
        "{'children-display': <'submenu'>, 'enabled': <true>, 'label': <'Permissions'>}",
        "{'enabled': <true>, 'label': <'Settings'>, 'shortcut': <[['Control', 'Shift', ',']]>}",
        "{'enabled': <true>, 'label': <'Quit'>, 'shortcut': <[['Control', 'Alt', 'q']]>}",
    };
    ASSERT_EQ(root.children.size(), expected.size());
    for (std::size_t index = 0; index < expected.size(); ++index) {
        EXPECT_EQ(root.children[index].properties, expected[index]) << "item " << index;
        EXPECT_TRUE(root.children[index].children.empty() || index == 6) << "item " << index;
    }
    ASSERT_EQ(root.children[6].children.size(), 1u);
    EXPECT_EQ(root.children[6].children[0].properties, "{'enabled': <true>, 'label': <'Accessibility'>}");

    // The other ways a host reads the same items.
    const auto quitID = root.children[8].id;
    const auto group = host.menuCall(
        busName, "GetGroupProperties",
        g_variant_new("(@ai^as)", g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, &quitID, 1, sizeof(quitID)),
                      std::vector<const char*>{"label", nullptr}.data()));
    ASSERT_TRUE(group);
    const glib::String groupText(g_variant_print(group.get(), FALSE));
    EXPECT_EQ(std::string(groupText.get()), "([(" + std::to_string(quitID) + ", {'label': <'Quit'>})],)");
    const auto label = host.menuCall(busName, "GetProperty", g_variant_new("(is)", quitID, "label"));
    ASSERT_TRUE(label);
    const glib::String labelText(g_variant_print(label.get(), FALSE));
    EXPECT_EQ(std::string(labelText.get()), "(<'Quit'>,)");
    std::string error;
    EXPECT_FALSE(host.menuCall(busName, "GetLayout",
                               g_variant_new("(ii^as)", 999, -1, std::vector<const char*>{nullptr}.data()), &error));
    EXPECT_NE(error.find("No menu item 999"), std::string::npos) << error;
}

TEST_F(SniStatusItemTest, AClickReachesTheOwnerOnTheLoopOnlyForAnItemWithAnAction) {
    auto item = registeredItem();
    const auto root = layout();
    const auto stateLine = root.children[0].id;
    const auto separator = root.children[2].id;
    const auto disabled = root.children[5].id;
    const auto submenu = root.children[6].id;
    const auto quit = root.children[8].id;
    for (const auto id : {stateLine, separator, disabled, submenu}) EXPECT_TRUE(click(id)) << "item " << id;
    EXPECT_TRUE(click(root.children[6].children[0].id));
    EXPECT_TRUE(click(quit));
    // Posts run in order: once quit arrives, anything the others fired would
    // have arrived before it.
    ASSERT_TRUE(pumpUntil([&] { return chosen.size() >= 2; }));
    EXPECT_EQ(chosen, (std::vector<MenuAction>{MenuAction::requestAccessibility, MenuAction::quit}));

    std::string error;
    EXPECT_FALSE(click(999, &error));
    EXPECT_NE(error.find("No menu item 999"), std::string::npos) << error;
}

TEST_F(SniStatusItemTest, ARestartedWatcherGetsTheItemAgainAndTheBarFollowsIt) {
    auto item = registeredItem();
    host.stopWatcher();
    ASSERT_TRUE(pumpUntil([&] { return !bar->isAvailable(); })) << "the bar never saw the watcher go";
    EXPECT_TRUE(host.nameHasOwner(busName)) << "the item left the bus with the watcher";

    ASSERT_TRUE(host.startWatcher());
    ASSERT_TRUE(pumpUntil([&] { return host.registrations().size() == 2; })) << "the item never registered again";
    EXPECT_EQ(host.registrations().back(), busName);
    ASSERT_TRUE(pumpUntil([&] { return bar->isAvailable(); }));
    EXPECT_EQ(availability, (std::vector<bool>{true, false, true}));
}

TEST_F(SniStatusItemTest, AMenuSetAgainUnchangedIsNotSignalled) {
    auto item = registeredItem();
    const auto lastSignalledRevision = [&] {
        const auto signals = host.signalsNamed("LayoutUpdated");
        guint32 revision = 0;
        gint32 parent = -1;
        if (!signals.empty()) g_variant_get(signals.back()->parameters.get(), "(ui)", &revision, &parent);
        return revision;
    };
    item->setMenu(statusMenu("Dictating"));
    std::uint32_t before = 0;
    layout(&before);
    ASSERT_TRUE(pumpUntil([&] { return lastSignalledRevision() == before; }));
    const auto updates = host.signalsNamed("LayoutUpdated").size();
    item->setMenu(statusMenu("Dictating"));
    item->setMenu(statusMenu("Ready"));
    // Signals arrive in the order sent: once the change's is in, an echo of
    // the unchanged menu would be too.
    ASSERT_TRUE(pumpUntil([&] { return host.signalsNamed("LayoutUpdated").size() > updates; }));
    EXPECT_EQ(host.signalsNamed("LayoutUpdated").size(), updates + 1);
    std::uint32_t after = 0;
    layout(&after);
    EXPECT_EQ(after, before + 1);
}

TEST_F(SniStatusItemTest, ChangesAreSignalledAndTheItemLeavesTheBusWhenDestroyed) {
    auto item = registeredItem();
    std::uint32_t firstRevision = 0;
    layout(&firstRevision);
    const auto layoutUpdates = host.signalsNamed("LayoutUpdated").size();
    item->setMenu(statusMenu("Dictating"));
    ASSERT_TRUE(pumpUntil([&] { return host.signalsNamed("LayoutUpdated").size() > layoutUpdates; }));
    guint32 signalled = 0;
    gint32 parent = -1;
    g_variant_get(host.signalsNamed("LayoutUpdated").back()->parameters.get(), "(ui)", &signalled, &parent);
    EXPECT_GT(signalled, firstRevision);
    EXPECT_EQ(parent, 0);
    std::uint32_t secondRevision = 0;
    EXPECT_EQ(layout(&secondRevision).children[0].properties, "{'enabled': <false>, 'label': <'Dictating'>}");
    EXPECT_EQ(secondRevision, signalled);

    const glib::Variant before = host.itemProperty(busName, "IconPixmap");
    const auto newIcons = host.signalsNamed("NewIcon").size();
    item->setAppearsDisabled(true);
    ASSERT_TRUE(pumpUntil([&] { return host.signalsNamed("NewIcon").size() > newIcons; }));
    const glib::Variant dimmed = host.itemProperty(busName, "IconPixmap");
    std::vector<std::vector<std::uint8_t>> beforeBytes;
    std::vector<std::vector<std::uint8_t>> dimmedBytes;
    pixmapShapes(before.get(), &beforeBytes);
    ASSERT_EQ(pixmapShapes(dimmed.get(), &dimmedBytes).size(), 4u);
    for (std::size_t pixel = 0; pixel < beforeBytes[0].size(); pixel += 4) {
        ASSERT_EQ(dimmedBytes[0][pixel], beforeBytes[0][pixel] / 2) << "alpha of pixel " << pixel / 4;
        ASSERT_EQ(dimmedBytes[0][pixel + 1], beforeBytes[0][pixel + 1]) << "red of pixel " << pixel / 4;
    }
    EXPECT_EQ(stringProperty(host.itemProperties(busName).get(), "Status"), "'Active'");

    item.reset();
    EXPECT_TRUE(pumpUntil([&] { return !host.nameHasOwner(busName); })) << "the bus name outlived the item";
}

TEST_F(SniStatusItemTest, DestroyingTheBarTakesItsItemsOffTheBus) {
    auto item = registeredItem();
    bar.reset();
    EXPECT_TRUE(pumpUntil([&] { return !host.nameHasOwner(busName); })) << "the bus name outlived the bar";
    // The item is still an object its owner may use and drop.
    item->setMenu(statusMenu("Ready"));
    item->setAppearsDisabled(true);
    item.reset();
}

// Which candidate wins, without a bus: the resource, a theme icon for a
// known symbol, a file, nothing.
TEST(TrayIconLoaderTest, TheFirstCandidateThatDecodesWins) {
    struct Case {
        const char* what;
        std::vector<ImageSource> candidates;
        bool isTemplate;
        std::optional<std::size_t> winner;
        std::string iconName;
        std::string dimmedIconName;
    };
    const fs::path svg = fs::path(MURMO_SOURCE_DIR) / "resources/MenuBarIcon.svg";
    const fs::path notAnImage = fs::path(MURMO_SOURCE_DIR) / "resources/Info.plist";
    const std::vector<Case> cases{
        {"bundle resource first, named by its symbolic icons",
         {ImageSource::bundleResource("MenuBarIcon"), ImageSource::file(svg)},
         true,
         0,
         "MenuBarIcon-symbolic",
         "MenuBarIcon-dimmed-symbolic"},
        {"a resource that is no template shows as drawn",
         {ImageSource::bundleResource("MenuBarIcon")},
         false,
         0,
         "",
         ""},
        {"missing resource, then a symbol",
         {ImageSource::bundleResource("NoSuchIcon"), ImageSource::symbol("waveform.circle.fill")},
         true,
         1,
         "audio-input-microphone-symbolic",
         ""},
        {"unknown symbol, undecodable file, then a file",
         {ImageSource::symbol("no.such.symbol"), ImageSource::file(notAnImage), ImageSource::file(svg)},
         true,
         2,
         "",
         ""},
        {"nothing loads",
         {ImageSource::symbol("no.such.symbol"), ImageSource::file("/no/such/file.svg")},
         true,
         {},
         "",
         ""},
    };
    const auto loader = iconLoader();
    for (const auto& testCase : cases) {
        const auto icon = loader->load(testCase.candidates, testCase.isTemplate);
        ASSERT_EQ(icon ? std::optional(icon->candidate) : std::nullopt, testCase.winner) << testCase.what;
        if (!icon) continue;
        EXPECT_EQ(icon->iconName, testCase.iconName) << testCase.what;
        EXPECT_EQ(icon->dimmedIconName, testCase.dimmedIconName) << testCase.what;
        EXPECT_EQ(icon->pixmaps.size(), 4u) << testCase.what;
    }
}

}  // namespace
}  // namespace murmo::testing
