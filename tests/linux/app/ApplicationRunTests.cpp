// The built program as a user starts it from its bundle, in the test
// desktop: the tray's menu (read by the test as the tray host) carries its
// status line and commands, the dashboard window shows over the
// accessibility bus, and it quits in order on a signal or the menu, taking
// its engine with it.

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "services/NativeStringCatalog.h"
#include "shell/menus/StatusMenu.h"
#include "support/ProcessProbes.h"
#include "support/linux/BuiltProgram.h"
#include "support/linux/ProgramTray.h"
#include "support/x11/XClientWindows.h"

namespace murmo::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kConnected = "Core connected  •  ";
constexpr std::string_view kOffline = "Core offline  •  ";
// The quit handshake asks the dashboard's page whether it may close and
// waits up to ~5 s for its answer; a sanitizer build on a busy machine is
// slower still.
constexpr auto kQuitPatience = 60s;

// A program started with the tray host already watching, connected.
class ApplicationRunTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(host.startWatcher()) << "the test bus never gave the host the watcher's name"; }

    // Waits for its item and its connected status line.
    void waitUntilConnected(BuiltProgram& app, ProgramTray& tray) {
        ASSERT_GT(app.pid(), 0);
        ASSERT_TRUE(tray.waitForItem()) << "the program's item never registered\n" << app.standardError();
        ASSERT_TRUE(tray.waitForStatusLine(kConnected))
            << "last status line: " << tray.statusLine().value_or("<none>") << "\n"
            << app.standardError();
    }

    StatusNotifierHost host;
};

class ApplicationQuitSignalTest : public ApplicationRunTest, public ::testing::WithParamInterface<int> {};

TEST_P(ApplicationQuitSignalTest, ConnectsShowsItsDashboardAndQuitsInOrderOnTheSignal) {
    BuiltProgram app;
    ProgramTray tray(host, app.pid());
    ASSERT_NO_FATAL_FAILURE(waitUntilConnected(app, tray));
    ProgramDashboard dashboard(app.pid());
    EXPECT_TRUE(dashboard.waitUntilShown(/*active=*/true))
        << "no active frame \"" << kDashboardTitle << "\" of the program on the accessibility bus";
    EXPECT_TRUE(dashboard.waitUntilApplicationNamed("Murmo")) << "a screen reader would not know what it reads";
    const auto engine = app.engineGroup();
    ASSERT_TRUE(engine.has_value()) << "the engine runs as the program's child, leading its own group";

    EXPECT_EQ(app.stopWith(GetParam(), kQuitPatience), std::optional(0)) << app.standardError();
    EXPECT_TRUE(processGroupGone(*engine)) << "the engine was stopped before the program ended";
}

INSTANTIATE_TEST_SUITE_P(QuitSignals, ApplicationQuitSignalTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == SIGTERM ? std::string("SIGTERM") : std::string("SIGINT");
                         });

TEST_F(ApplicationRunTest, AKilledEngineTurnsTheLineOfflineAndTheProgramStillQuitsCleanly) {
    BuiltProgram app;
    ProgramTray tray(host, app.pid());
    ASSERT_NO_FATAL_FAILURE(waitUntilConnected(app, tray));
    const auto engine = app.engineGroup();
    ASSERT_TRUE(engine.has_value());

    ::kill(-*engine, SIGKILL);
    EXPECT_TRUE(tray.waitForStatusLine(kOffline, kDesktopPatience))
        << "last status line: " << tray.statusLine().value_or("<none>");
    EXPECT_FALSE(app.exitCode().has_value()) << "the program stays up without its engine";

    EXPECT_EQ(app.stopWith(SIGTERM, kQuitPatience), std::optional(0)) << app.standardError();
}

std::string stringProperty(GVariant* properties, const char* name) {
    const char* text = nullptr;
    if (!g_variant_lookup(properties, name, "&s", &text) && !g_variant_lookup(properties, name, "&o", &text))
        return "<missing>";
    return text;
}

// The (width, height) of each pixmap, and whether each holds width * height
// ARGB pixels.
std::vector<std::pair<int, int>> pixmapSizes(GVariant* pixmaps, bool& wellFormed) {
    std::vector<std::pair<int, int>> sizes;
    GVariantIter iter;
    g_variant_iter_init(&iter, pixmaps);
    gint32 width = 0;
    gint32 height = 0;
    GVariant* data = nullptr;
    wellFormed = true;
    while (g_variant_iter_next(&iter, "(ii@ay)", &width, &height, &data)) {
        const glib::Variant owned(data);
        sizes.emplace_back(width, height);
        wellFormed &= g_variant_get_size(data) == static_cast<gsize>(width) * height * 4;
    }
    return sizes;
}

// The shell's status menu, in English, as the tray must show it: entries in
// its order with its separators, its fixed titles and its enabling. The
// state line, the pause entry and the shortcut line are checked by the test.
std::vector<MenuItem> shellStatusMenuItems() {
    StatusMenu menu;
    menu.refreshLocalizedChrome(strings(NativeAppLanguage::english));
    return menu.menu().items;
}

TEST_F(ApplicationRunTest, TheTrayShowsTheStatusMenuRunsItsCommandsAndQuitsThroughIt) {
    BuiltProgram app({"LANGUAGE=en"});
    ProgramTray tray(host, app.pid());
    ASSERT_NO_FATAL_FAILURE(waitUntilConnected(app, tray));
    EXPECT_EQ(tray.busName(), "org.kde.StatusNotifierItem-" + std::to_string(app.pid()) + "-1");

    const auto properties = host.itemProperties(tray.busName());
    ASSERT_TRUE(properties);
    EXPECT_EQ(stringProperty(properties.get(), "Category"), "ApplicationStatus");
    EXPECT_EQ(stringProperty(properties.get(), "Id"), "Murmo");
    EXPECT_EQ(stringProperty(properties.get(), "Status"), "Active");
    EXPECT_EQ(stringProperty(properties.get(), "Menu"), "/MenuBar");
    const glib::Variant pixmaps(g_variant_lookup_value(properties.get(), "IconPixmap", G_VARIANT_TYPE("a(iiay)")));
    ASSERT_TRUE(pixmaps) << "no IconPixmap";
    bool wellFormed = false;
    EXPECT_EQ(pixmapSizes(pixmaps.get(), wellFormed),
              (std::vector<std::pair<int, int>>{{16, 16}, {22, 22}, {24, 24}, {32, 32}}));
    EXPECT_TRUE(wellFormed) << "a pixmap's bytes are not its width * height ARGB pixels";

    const auto entries = tray.openMenu();
    ASSERT_TRUE(entries);
    const auto expected = shellStatusMenuItems();
    ASSERT_EQ(entries->size(), expected.size());
    std::optional<std::size_t> pauseIndex;
    for (std::size_t index = 0; index < expected.size(); ++index) {
        const auto& entry = (*entries)[index];
        const auto& item = expected[index];
        EXPECT_EQ(entry.separator, item.isSeparator) << "entry " << index;
        if (item.isSeparator) continue;
        EXPECT_EQ(entry.enabled, item.enabled) << "entry " << index << " \"" << entry.label << "\"";
        if (!item.title.empty()) {
            EXPECT_EQ(entry.label, item.title) << "entry " << index;
        }
        if (item.action == MenuAction::togglePause) pauseIndex = index;
    }
    EXPECT_TRUE(entries->front().label.starts_with(kConnected)) << entries->front().label;
    EXPECT_TRUE(entries->back().label == "Quit Dorvex Completely") << entries->back().label;
    ASSERT_TRUE(pauseIndex);
    EXPECT_EQ((*entries)[*pauseIndex].label, "Pause Dictation");

    // Each choice is the program's: the entry turns into its opposite, and
    // back.
    const auto pauseEntryReads = [&](const char* label) {
        return [&, label](const std::vector<TrayMenuEntry>& menu) {
            return menu.size() > *pauseIndex && menu[*pauseIndex].label == label;
        };
    };
    std::string error;
    ASSERT_TRUE(tray.choose("Pause Dictation", &error)) << error;
    EXPECT_TRUE(tray.waitForMenu(pauseEntryReads("Resume Dictation"))) << "pausing never showed in the menu";
    ASSERT_TRUE(tray.choose("Resume Dictation", &error)) << error;
    EXPECT_TRUE(tray.waitForMenu(pauseEntryReads("Pause Dictation"))) << "resuming never showed in the menu";

    const auto engine = app.engineGroup();
    ASSERT_TRUE(engine.has_value());
    ASSERT_TRUE(tray.choose("Quit Dorvex Completely", &error)) << error;
    EXPECT_EQ(app.waitForExit(kQuitPatience), std::optional(0)) << app.standardError();
    EXPECT_TRUE(processGroupGone(*engine)) << "the engine outlived the quit";
}

TEST_F(ApplicationRunTest, ARestartedWatcherGetsTheItemRegisteredAgain) {
    BuiltProgram app;
    ProgramTray tray(host, app.pid());
    ASSERT_NO_FATAL_FAILURE(waitUntilConnected(app, tray));
    const auto firstName = tray.busName();

    const auto seen = host.registrations().size();
    host.stopWatcher();
    ASSERT_TRUE(host.startWatcher());
    ASSERT_TRUE(tray.waitForItem(seen, kDesktopPatience)) << "the item never registered with the new watcher";
    EXPECT_EQ(tray.busName(), firstName);
    EXPECT_TRUE(tray.waitForStatusLine(kConnected, kDesktopPatience)) << "the menu stopped answering";

    EXPECT_EQ(app.stopWith(SIGTERM, kQuitPatience), std::optional(0)) << app.standardError();
}

// The program's dashboard window as the window manager lists it.
TEST(ApplicationWindowTest, WithoutATrayTheDashboardComesBackWhenTheTrayGoes) {
    auto windows = XClientWindows::open();
    ASSERT_TRUE(windows) << windows.error().message;
    StatusNotifierHost host;
    BuiltProgram app;
    ASSERT_GT(app.pid(), 0);
    ProgramDashboard dashboard(app.pid());
    ASSERT_TRUE(dashboard.waitUntilShown()) << "no tray, and no dashboard either\n" << app.standardError();

    ASSERT_TRUE(host.startWatcher());
    ProgramTray tray(host, app.pid());
    ASSERT_TRUE(tray.waitForItem()) << "the item never registered with the watcher that came\n" << app.standardError();
    const auto window = managedDashboardWindow(**windows, app.pid());
    ASSERT_NE(window, 0u) << "the window manager lists no dashboard of the program";
    (*windows)->requestClose(window);
    ASSERT_TRUE(dashboard.waitUntilHidden()) << "closing left the dashboard shown";
    EXPECT_FALSE(app.exitCode().has_value()) << "closing the dashboard ended the program";

    host.stopWatcher();
    EXPECT_TRUE(dashboard.waitUntilShown()) << "the tray went and left nothing to reach the program by";

    EXPECT_EQ(app.stopWith(SIGTERM, kQuitPatience), std::optional(0)) << app.standardError();
}

TEST(ApplicationWindowTest, ASecondLaunchShowsTheFirstsClosedDashboardAndEndsWithoutAnEngine) {
    ASSERT_TRUE(adoptWhatProgramsLeaveBehind());
    auto windows = XClientWindows::open();
    ASSERT_TRUE(windows) << windows.error().message;
    StatusNotifierHost host;
    ASSERT_TRUE(host.startWatcher());
    BuiltProgram first;
    ProgramTray tray(host, first.pid());
    ASSERT_TRUE(tray.waitForItem()) << first.standardError();
    ASSERT_TRUE(tray.waitForStatusLine(kConnected)) << first.standardError();
    ProgramDashboard dashboard(first.pid());
    ASSERT_TRUE(dashboard.waitUntilShown());
    const auto window = managedDashboardWindow(**windows, first.pid());
    ASSERT_NE(window, 0u);
    (*windows)->requestClose(window);
    ASSERT_TRUE(dashboard.waitUntilHidden());

    {
        BuiltProgram second;
        ASSERT_GT(second.pid(), 0);
        EXPECT_EQ(second.waitForExit(ProgramTray::kStartPatience), std::optional(0)) << second.standardError();
    }
    EXPECT_TRUE(dashboard.waitUntilShown()) << "the first program never showed its dashboard";
    EXPECT_EQ(childrenBesides({first.pid()}), std::vector<pid_t>{}) << "the second launch left a process behind";
    EXPECT_TRUE(first.engineGroup().has_value()) << "the first program runs one engine";
    EXPECT_FALSE(first.exitCode().has_value());

    EXPECT_EQ(first.stopWith(SIGTERM, kQuitPatience), std::optional(0)) << first.standardError();
}

}  // namespace
}  // namespace murmo::testing
