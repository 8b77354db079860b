// A data folder that cannot hold the engine's diagnostics log (a file where
// its "Logs" folder belongs): the program starts no engine, since none runs
// without its filtered log, says once on its console why the folder could
// not be prepared (the system's reason, not the path), and its dashboard
// says the core could not start, with no spinner claiming a start under way.

#include <gtest/gtest.h>

#include <atspi/atspi-constants.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "ProgramOnDesktop.h"
#include "services/NativeStringCatalog.h"
#include "support/linux/OwnAccessibleTree.h"

namespace murmo::testing {
namespace {

constexpr std::string_view kDiagnosticsLine = "Diagnostics folder could not be prepared: Not a directory";
// The dashboard's spinner, as the window names it on the bus.
constexpr std::string_view kSpinner = "Loading";

using ProgramStartFailureTest = ProgramOnDesktop;

TEST_F(ProgramStartFailureTest, AFileWhereTheLogFolderBelongsIsToldOnTheConsoleAndOnTheDashboard) {
    TemporaryDirectory data;
    data.writeFile("Dorvex Local/Logs", "a file where the log folder belongs");
    ASSERT_NO_FATAL_FAILURE(launchProgram({}, {"XDG_DATA_HOME=" + data.path().string()}));

    EXPECT_TRUE(waitForConsoleLines(kDiagnosticsLine, 1));
    const std::string failed = strings(NativeAppLanguage::english).coreLaunchFailed();
    OwnAccessibleTree window{
        [](const std::function<bool()>& done, std::chrono::milliseconds patience) { return pumpUntil(done, patience); },
        program().pid()};
    const auto seen = window.waitFor([&](const OwnAccessibleTreeSnapshot& nodes) {
        const auto shown = [&](std::uint32_t role, std::string_view name) {
            return std::ranges::any_of(nodes, [&](const OwnAccessibleNode& node) {
                return node.role == role && node.name == name && node.has(ATSPI_STATE_VISIBLE);
            });
        };
        return shown(ATSPI_ROLE_LABEL, failed) && std::ranges::none_of(nodes, [](const OwnAccessibleNode& node) {
                   return node.name == kSpinner && node.has(ATSPI_STATE_VISIBLE);
               });
    });
    EXPECT_TRUE(seen) << "the dashboard never said \"" << failed << "\" with its spinner stopped\n" << console();

    EXPECT_TRUE(tray().waitForStatusLine("Core offline")) << console();
    EXPECT_EQ(consoleLinesWith("Diagnostics folder could not be prepared"), 1u) << console();
    EXPECT_EQ(consoleLinesWith(data.path().string()), 0u) << "the folder's path reached the console\n" << console();
    EXPECT_FALSE(program().engineGroup()) << "an engine runs without its log";
    quitThroughTray();
}

}  // namespace
}  // namespace murmo::testing
