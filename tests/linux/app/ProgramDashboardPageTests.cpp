// The built program's dashboard shows the engine's page in a real web view,
// in the test desktop: the page's accessible tree is on the accessibility bus
// (served by the web process; GTK 4.8 cannot plug it into the window's), a
// ticked "Keep me open" box on the page
// holds a quit from the tray, a killed web process shows the failure
// display until the page loads again, and the window carries the
// application's icon and the class its desktop entry names.

#include <gtest/gtest.h>

#include <atspi/atspi-constants.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

#include <array>
#include <csignal>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "ProgramDashboardPage.h"
#include "platform/linux/bundle/FileSystemBundle.h"
#include "platform/linux/x11/EwmhWindowIcon.h"
#include "platform/linux/x11/EwmhWindowProperties.h"
#include "platform/linux/xdg/ApplicationDesktopEntry.h"
#include "runtime/glib/GLibHandles.h"
#include "services/NativeStringCatalog.h"
#include "support/PipedChild.h"
#include "support/TemporaryDirectory.h"
#include "support/linux/BuiltProgram.h"
#include "support/linux/ProgramTray.h"
#include "support/x11/XClientWindows.h"

namespace murmo::testing {
namespace {

TEST_F(ProgramDashboardPageTest, APageThatKeepsItselfOpenHoldsTheQuitAndShowsTheDashboard) {
    ASSERT_TRUE(waitForPage())
        << "the page's text never reached the accessibility bus\n"
        << describe(page.waitFor([](const auto&) { return true; }).value_or(OwnAccessibleTreeSnapshot{}));
    ASSERT_NO_FATAL_FAILURE(setKeepOpen(true));

    // Closed first, so the refusal has to bring the dashboard back.
    auto windows = XClientWindows::open();
    ASSERT_TRUE(windows) << windows.error().message;
    std::vector<unsigned long> managed;
    ASSERT_TRUE(pumpUntil([&] {
        managed = (*windows)->managedWindows(app.pid(), kDashboardTitle);
        return managed.size() == 1;
    })) << "the window manager lists no dashboard of the program";
    (*windows)->requestClose(managed.front());
    ASSERT_TRUE(dashboard.waitUntilHidden()) << "closing left the dashboard shown";

    std::string error;
    ASSERT_TRUE(tray.choose("Quit Dorvex Completely", &error)) << error;
    EXPECT_TRUE(dashboard.waitUntilShown(/*active=*/false, kQuitPatience))
        << "the page refused the quit, yet the dashboard stayed away\n"
        << app.standardError();
    EXPECT_FALSE(app.exitCode().has_value()) << "the program quit although its page asked to stay open";

    ASSERT_NO_FATAL_FAILURE(setKeepOpen(false));
    ASSERT_TRUE(tray.choose("Quit Dorvex Completely", &error)) << error;
    EXPECT_EQ(app.waitForExit(kQuitPatience), std::optional(0)) << app.standardError();
}

TEST_F(ProgramDashboardPageTest, AKilledWebProcessShowsTheFailureDisplayAndThePageLoadsAgain) {
    ASSERT_TRUE(waitForPage()) << "the page never showed\n" << app.standardError();
    const auto webProcesses = webProcessesOf(app.pid());
    ASSERT_FALSE(webProcesses.empty()) << "no web process runs below the program";
    for (const pid_t process : webProcesses) ::kill(process, SIGKILL);

    const std::string failure = strings(NativeAppLanguage::english).coreLoading();
    EXPECT_TRUE(window.find([&](const OwnAccessibleNode& node) {
        return node.role == ATSPI_ROLE_LABEL && node.name == failure && node.has(ATSPI_STATE_VISIBLE);
    })) << "no \""
        << failure << "\" after the web process died";

    EXPECT_TRUE(window.waitFor(
        [&](const auto& nodes) {
            return std::ranges::none_of(nodes, [&](const auto& node) {
                return node.role == ATSPI_ROLE_LABEL && node.name == failure && node.has(ATSPI_STATE_VISIBLE);
            });
        },
        kPagePatience))
        << "the failure display stayed";
    EXPECT_TRUE(waitForPage()) << "the page never came back";
    const auto newProcesses = webProcessesOf(app.pid());
    EXPECT_FALSE(newProcesses.empty());
    for (const pid_t process : newProcesses) {
        EXPECT_EQ(std::ranges::find(webProcesses, process), webProcesses.end()) << "the killed process still runs";
    }

    EXPECT_EQ(app.stopWith(SIGTERM, kQuitPatience), std::optional(0)) << app.standardError();
}

// The mean colour of an RGBA image's pixels, weighted by their alpha.
std::array<double, 3> meanColour(const std::uint8_t* rgba, std::size_t pixels) {
    std::array<double, 3> sum{};
    double weight = 0;
    for (std::size_t pixel = 0; pixel < pixels; ++pixel) {
        const std::uint8_t* bytes = rgba + pixel * 4;
        for (std::size_t channel = 0; channel < 3; ++channel) sum[channel] += bytes[channel] * bytes[3];
        weight += bytes[3];
    }
    for (auto& channel : sum) channel = weight > 0 ? channel / weight : 0;
    return sum;
}

// The bundle's application icon drawn at `side` pixels, as RGBA.
std::vector<std::uint8_t> bundleApplicationIcon(const std::string& identifier, int side) {
    const auto file = std::filesystem::path(MURMO_BUNDLE_DIR) / "Contents/Resources/icons/hicolor/scalable/apps" /
                      (identifier + ".svg");
    const glib::Object<GdkPixbuf> image(gdk_pixbuf_new_from_file_at_size(file.c_str(), side, side, nullptr));
    if (!image || gdk_pixbuf_get_n_channels(image.get()) != 4) return {};
    std::vector<std::uint8_t> rgba;
    const guint8* bytes = gdk_pixbuf_read_pixels(image.get());
    for (int y = 0; y < gdk_pixbuf_get_height(image.get()); ++y) {
        const guint8* row = bytes + y * gdk_pixbuf_get_rowstride(image.get());
        rgba.insert(rgba.end(), row, row + gdk_pixbuf_get_width(image.get()) * 4);
    }
    return rgba;
}

TEST_F(ProgramDashboardPageTest, TheWindowShowsTheApplicationIconAndTheDesktopEntryNamesItsClass) {
    auto windows = XClientWindows::open();
    ASSERT_TRUE(windows) << windows.error().message;
    const auto dashboard = managedDashboardWindow(**windows, app.pid());
    ASSERT_NE(dashboard, 0u) << "the window manager lists no dashboard of the program";
    auto connection = X11Connection::open();
    ASSERT_TRUE(connection) << connection.error().message;
    EwmhWindowProperties properties(**connection);
    const auto identifier = FileSystemBundle(MURMO_BUNDLE_DIR, false).bundleIdentifier();
    ASSERT_TRUE(identifier);

    // The taskbar's picture is the application's icon, not a generic one.
    const auto cardinals = properties.icon(dashboard);
    ASSERT_TRUE(cardinals) << "the dashboard has no _NET_WM_ICON";
    const auto icon = EwmhWindowIcon::closestImage(*cardinals, 48);
    ASSERT_TRUE(icon && icon->isValid()) << "the dashboard's _NET_WM_ICON holds no image";
    const auto expected = bundleApplicationIcon(*identifier, icon->width);
    ASSERT_EQ(expected.size(), icon->rgba.size()) << "the bundle's icon does not draw at " << icon->width << " px";
    const auto shown = meanColour(icon->rgba.data(), icon->rgba.size() / 4);
    const auto drawn = meanColour(expected.data(), expected.size() / 4);
    for (std::size_t channel = 0; channel < 3; ++channel) {
        EXPECT_NEAR(shown[channel], drawn[channel], 8) << "channel " << channel;
    }

    // A launcher matches running windows to its entry by their class.
    const auto windowClass = properties.windowClass(dashboard);
    ASSERT_TRUE(windowClass) << "the dashboard has no WM_CLASS";
    TemporaryDirectory folder;
    const auto entry = folder.writeFile(application_desktop_entry::fileName(*identifier),
                                        application_desktop_entry::render(*identifier, "/opt/murmo/murmo"));
    auto validated = runToEnd("desktop-file-validate", "DesktopEntryTest",
                              {.arguments = {entry.string()},
                               .input = PipedChild::Stream::discarded,
                               .errors = PipedChild::Stream::toOutput});
    ASSERT_TRUE(validated) << validated.error().message;
    EXPECT_EQ(validated->exitCode, 0) << validated->output;
    EXPECT_EQ(validated->output, "");
    const glib::KeyFile keys(g_key_file_new());
    ASSERT_TRUE(g_key_file_load_from_file(keys.get(), entry.c_str(), G_KEY_FILE_NONE, nullptr));
    const glib::String startupClass(g_key_file_get_string(keys.get(), "Desktop Entry", "StartupWMClass", nullptr));
    ASSERT_TRUE(startupClass) << "the entry has no StartupWMClass";
    EXPECT_EQ(std::string(startupClass.get()), windowClass->className);

    EXPECT_EQ(app.stopWith(SIGTERM, kQuitPatience), std::optional(0)) << app.standardError();
}

}  // namespace
}  // namespace murmo::testing
