// The built program on an X display: the keyboard ports are the real ones,
// and the application still connects and quits in order. Without a display
// it refuses to start, says why in one line, and starts nothing.

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/linux/BuiltProgram.h"
#include "support/linux/ProgramTray.h"

namespace murmo::testing {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

TEST(ApplicationOnDisplayTest, UsesTheRealKeyboardAndStillQuitsInOrder) {
    StatusNotifierHost host;
    ASSERT_TRUE(host.startWatcher());
    BuiltProgram app;
    ASSERT_GT(app.pid(), 0);
    ProgramTray tray(host, app.pid());
    ASSERT_TRUE(tray.waitForItem()) << app.standardError();
    const auto status = tray.waitForStatusLine("Core connected  •  ");
    ASSERT_TRUE(status) << "last status line: " << tray.statusLine().value_or("<none>") << "\n" << app.standardError();
    EXPECT_NE(status->find("Keys ✓"), std::string::npos) << *status;
    const auto engine = app.engineGroup();
    ASSERT_TRUE(engine.has_value());

    const auto errors = app.standardError();
    EXPECT_EQ(errors.find("not available"), std::string::npos) << errors;

    EXPECT_EQ(app.stopWith(SIGTERM, 60s), std::optional(0)) << app.standardError();
    EXPECT_TRUE(processGroupGone(*engine));
}

TEST(ApplicationOnDisplayTest, WithoutADisplayItSaysSoInOneLineAndStartsNothing) {
    ASSERT_TRUE(adoptWhatProgramsLeaveBehind());
    BuiltProgram app({"DISPLAY="});
    ASSERT_GT(app.pid(), 0);
    EXPECT_EQ(app.waitForExit(), std::optional(1)) << app.standardError();

    const auto lines = linesOf(app.standardError());
    ASSERT_EQ(lines.size(), 1u) << app.standardError();
    EXPECT_TRUE(lines.front().starts_with("murmo: ")) << lines.front();
    EXPECT_NE(lines.front().find("X11 display"), std::string::npos) << lines.front();
    EXPECT_EQ(childrenBesides({}), std::vector<pid_t>{}) << "the program started a process before it gave up";
}

}  // namespace
}  // namespace murmo::testing
