// Starting the program again while it runs, as the same user on the same
// display, brings the running one's dashboard forward: the second launch
// ends at once, leaving the first running.

#include <gtest/gtest.h>

#include "ProgramOnDesktop.h"
#include "support/x11/XClientWindows.h"

namespace murmo::testing {
namespace {

using ProgramSecondLaunchTest = ProgramOnDesktop;

TEST_F(ProgramSecondLaunchTest, ShowsTheFirstsDashboardAndExitsWhileTheFirstKeepsRunning) {
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ProgramDashboard dashboard(program().pid());
    ASSERT_TRUE(dashboard.waitUntilShown()) << console();
    // Closed first, so only the second launch can bring it back.
    auto windows = XClientWindows::open();
    ASSERT_TRUE(windows) << windows.error().message;
    const auto window = managedDashboardWindow(**windows, program().pid());
    ASSERT_NE(window, 0u) << "the window manager lists no dashboard of the program";
    (*windows)->requestClose(window);
    ASSERT_TRUE(dashboard.waitUntilHidden())
        << "closing left the dashboard shown; its window is "
        << ((*windows)->viewableArea(window) ? "still viewable" : "no longer viewable") << "\n"
        << console();

    BuiltProgram second(sameUsersEnvironment());
    ASSERT_GT(second.pid(), 0);
    EXPECT_EQ(second.waitForExit(ProgramTray::kStartPatience), std::optional(0)) << second.standardError();
    EXPECT_TRUE(dashboard.waitUntilShown()) << "the first program never showed its dashboard\n" << console();
    EXPECT_FALSE(program().exitCode().has_value()) << "the first program ended";
    EXPECT_TRUE(tray().waitForStatusLine("Core connected")) << "the first program lost its engine";

    quitThroughTray();
}

}  // namespace
}  // namespace murmo::testing
