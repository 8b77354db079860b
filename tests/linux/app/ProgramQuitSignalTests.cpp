// The built program quits on SIGINT, SIGTERM and SIGHUP however they are
// sent: to the program alone, or to the whole process group it leads when a
// shell started it as a job, which WebKit's helpers share. A signal to the
// group asks the page as one to the program does (its refusal keeps the
// program and the page running), and a page whose web process ends while it
// is asked holds no writing, so the quit goes on.

#include <gtest/gtest.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <atspi/atspi-constants.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "ProgramDashboardPage.h"
#include "support/ProcessProbes.h"
#include "support/linux/BuiltProgram.h"
#include "support/x11/XClientWindows.h"

namespace murmo::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kHoldCloseQuestion = "Hold the close question";
constexpr const char* kCloseAsked = "Asked whether it may close";
// How long the program waits for the page's answer before it refuses.
constexpr auto kCloseQuestionWait = std::chrono::seconds(5);

// The quit signals among the mask of `field` ("SigBlk", "SigIgn") in the
// process's status, or nothing when it cannot be read.
std::optional<std::vector<int>> quitSignalsIn(pid_t pid, std::string_view field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (!line.starts_with(std::string(field) + ":")) continue;
        const auto mask = std::stoull(line.substr(field.size() + 1), nullptr, 16);
        std::vector<int> found;
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            if (mask & (1ULL << (signal - 1))) found.push_back(signal);
        }
        return found;
    }
    return std::nullopt;
}

// The program started as a shell's job, in a process group it leads.
class ProgramJobTest : public ProgramDashboardPageTest {
protected:
    ProgramJobTest() : ProgramDashboardPageTest(ProcessGroup::own) {}

    static void SetUpTestSuite() { ASSERT_TRUE(adoptWhatProgramsLeaveBehind()); }

    void SetUp() override {
        ProgramDashboardPageTest::SetUp();
        ASSERT_EQ(::getpgid(app.pid()), app.pid()) << "the program does not lead a group of its own";
        ASSERT_NE(::getpgid(0), app.pid()) << "the test is in the program's group";
        ASSERT_TRUE(waitForPage()) << "the page never showed\n" << app.standardError();
        engine = app.engineGroup();
        ASSERT_TRUE(engine) << "no engine runs below the program";
    }

    // After the exit: nothing the program started is left, in its own group,
    // the engine's or any other. The test adopts what the program leaves
    // running, and reaps what of it has ended (a zombie still holds its
    // group).
    void expectNothingLeft() {
        // Only once the program itself is reaped, or this would reap it.
        ASSERT_TRUE(app.exitCode()) << "the program still runs";
        const auto reapAdopted = [] {
            while (::waitpid(-1, nullptr, WNOHANG) > 0) {
            }
        };
        const bool gone = pumpUntil([&] {
            reapAdopted();
            return processGroupGone(app.pid()) && processGroupGone(*engine) && childrenOf(::getpid()).empty();
        });
        std::string left;
        for (const pid_t process : childrenOf(::getpid())) {
            left += " " + std::to_string(process) + " " + commandNameOf(process) + " (group " +
                    std::to_string(::getpgid(process)) + ")";
        }
        EXPECT_TRUE(gone) << "left running:" << left << (processGroupGone(app.pid()) ? "" : "; the program's group")
                          << (processGroupGone(*engine) ? "" : "; the engine's group");
    }

    std::optional<pid_t> engine;
};

class ProgramGroupSignalTest : public ProgramJobTest, public ::testing::WithParamInterface<int> {};

TEST_P(ProgramGroupSignalTest, QuitsWithNothingLeft) {
    // The engine hears SIGTERM when the program stops it, whatever the
    // program holds for itself.
    EXPECT_EQ(quitSignalsIn(*engine, "SigBlk"), std::optional(std::vector<int>{})) << "blocked in the engine";
    EXPECT_EQ(quitSignalsIn(*engine, "SigIgn"), std::optional(std::vector<int>{})) << "ignored by the engine";

    ASSERT_EQ(::kill(-app.pid(), GetParam()), 0);
    EXPECT_EQ(app.waitForExit(kQuitPatience), std::optional(0)) << app.standardError();
    expectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(QuitSignals, ProgramGroupSignalTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGINT    ? "SIGINT"
                                                : info.param == SIGTERM ? "SIGTERM"
                                                                        : "SIGHUP");
                         });

TEST_F(ProgramJobTest, APageThatKeepsItselfOpenHoldsAGroupSignalAndLivesOn) {
    ASSERT_NO_FATAL_FAILURE(setKeepOpen(true));
    // Closed first, so the refusal has to bring the dashboard back.
    auto windows = XClientWindows::open();
    ASSERT_TRUE(windows) << windows.error().message;
    const auto managed = managedDashboardWindow(**windows, app.pid());
    ASSERT_NE(managed, 0u) << "the window manager lists no dashboard of the program";
    (*windows)->requestClose(managed);
    ASSERT_TRUE(dashboard.waitUntilHidden()) << "closing left the dashboard shown";
    const auto webProcesses = webProcessesOf(app.pid());
    ASSERT_FALSE(webProcesses.empty()) << "no web process runs below the program";

    ASSERT_EQ(::kill(-app.pid(), SIGTERM), 0);
    EXPECT_TRUE(dashboard.waitUntilShown(/*active=*/false, kQuitPatience))
        << "the page refused the quit, yet the dashboard stayed away\n"
        << app.standardError();
    EXPECT_FALSE(app.exitCode().has_value()) << "the program quit although its page asked to stay open";
    for (const pid_t process : webProcesses) EXPECT_FALSE(processGone(process)) << "the signal ended the page";
    EXPECT_TRUE(pageBox(kKeepOpen, [](const auto& node) { return node.has(ATSPI_STATE_CHECKED); }))
        << "the page lost its ticked box";

    ASSERT_NO_FATAL_FAILURE(setKeepOpen(false));
    ASSERT_EQ(::kill(-app.pid(), SIGTERM), 0);
    EXPECT_EQ(app.waitForExit(kQuitPatience), std::optional(0)) << app.standardError();
    expectNothingLeft();
}

// A page whose web process ends while its close question is pending holds
// no writing: the quit goes on. The page must end within the program's wait
// for its answer; an attempt that took longer may have met the wait's
// refusal instead, and is made again on the page that loads next.
TEST_F(ProgramDashboardPageTest, AWebProcessThatEndsWhileItsPageIsAskedLetsTheQuitGoOn) {
    auto windows = XClientWindows::open();
    ASSERT_TRUE(windows) << windows.error().message;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        ASSERT_TRUE(waitForPage()) << "the page never showed\n" << app.standardError();
        ASSERT_NO_FATAL_FAILURE(setBox(kHoldCloseQuestion, true));
        // Closed, so that a refusal shows in the dashboard coming back.
        const auto managed = managedDashboardWindow(**windows, app.pid());
        ASSERT_NE(managed, 0u) << "the window manager lists no dashboard of the program";
        (*windows)->requestClose(managed);
        ASSERT_TRUE(dashboard.waitUntilHidden()) << "closing left the dashboard shown";

        const auto signalled = std::chrono::steady_clock::now();
        ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
        ASSERT_TRUE(pageBox(kCloseAsked, [](const auto& node) { return node.has(ATSPI_STATE_CHECKED); }))
            << "the page never showed it was asked\n"
            << app.standardError();
        const auto webProcesses = webProcessesOf(app.pid());
        ASSERT_FALSE(webProcesses.empty()) << "no web process runs below the program";
        for (const pid_t process : webProcesses) ::kill(process, SIGKILL);
        if (std::chrono::steady_clock::now() - signalled < kCloseQuestionWait) {
            EXPECT_EQ(app.waitForExit(kQuitPatience), std::optional(0)) << app.standardError();
            return;
        }
        ASSERT_TRUE(pumpUntil([&] { return app.exitCode() || dashboard.waitUntilShown(false, 100ms); }, kQuitPatience))
            << "neither a quit nor a refusal";
        if (app.exitCode()) {
            EXPECT_EQ(app.exitCode(), std::optional(0)) << app.standardError();
            return;
        }
    }
    ADD_FAILURE() << "the page was never ended within the program's wait for its answer";
}

}  // namespace
}  // namespace murmo::testing
