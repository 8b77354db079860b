#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/PipedChild.h"

namespace {

using Json = nlohmann::json;

struct ProgramRun {
    std::string output;
    std::string errors;
    int exitStatus = -1;  // -1 unless the program exited normally
};

// The peak resident memory of a running process.
long peakMemoryKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    }
    ADD_FAILURE() << "no VmHWM for " << pid;
    return 0;
}

struct RunOptions {
    // "NAME=value" entries that replace the test's own.
    std::vector<std::string> environment;
    // Runs once all the input is written, before the input is closed.
    std::function<void(pid_t)> whileInputOpen;
    // The bridge's standard input as a parent may leave it.
    bool nonBlockingInput = false;
    std::chrono::milliseconds inputDelay{0};
};

// Runs the bridge with `arguments`, feeds it `input` and closes its standard
// input, and collects both outputs until it exits.
ProgramRun runBridge(const std::vector<std::string>& arguments, const std::string& input,
                     const RunOptions& options = {}) {
    const auto& whileInputOpen = options.whileInputOpen;
    ProgramRun run;
    auto child = murmo::testing::PipedChild::spawn(MURMO_BRIDGE_PATH, "runBridge",
                                                   {.arguments = arguments,
                                                    .environment = murmo::testing::environmentWith(options.environment),
                                                    .errors = murmo::testing::PipedChild::Stream::piped,
                                                    .nonBlockingInput = options.nonBlockingInput});
    if (!child) {
        ADD_FAILURE() << "could not start the bridge: " << child.error().message;
        return run;
    }
    const pid_t pid = child->pid;
    auto& in = child->input;
    const auto& out = child->output;
    const auto& err = child->errors;
    ::fcntl(in.get(), F_SETFL, O_NONBLOCK);

    std::size_t written = 0;
    auto finishInput = [&] {
        if (whileInputOpen && in.valid()) whileInputOpen(pid);
        in.reset();
    };
    if (input.empty()) finishInput();
    // Real time on purpose: the bridge must wait for input that is late.
    std::this_thread::sleep_for(options.inputDelay);
    bool outputOpen = true;
    bool errorsOpen = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (outputOpen || errorsOpen) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ADD_FAILURE() << "the bridge did not finish";
            break;
        }
        pollfd fds[3] = {
            {in.get(), POLLOUT, 0}, {outputOpen ? out.get() : -1, POLLIN, 0}, {errorsOpen ? err.get() : -1, POLLIN, 0}};
        if (::poll(fds, 3, 1000) < 0 && errno != EINTR) break;
        if (in.valid() && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const auto count = ::write(in.get(), input.data() + written, input.size() - written);
            if (count > 0) written += static_cast<std::size_t>(count);
            // A program that has stopped reading (once-mode) closes the pipe.
            if (written == input.size() || (count < 0 && errno == EPIPE)) finishInput();
        }
        char buffer[65536];
        for (auto [index, target, open] :
             {std::tuple{1, &run.output, &outputOpen}, std::tuple{2, &run.errors, &errorsOpen}}) {
            if (!*open || !(fds[index].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const auto count = ::read(fds[index].fd, buffer, sizeof buffer);
            if (count > 0) {
                target->append(buffer, static_cast<std::size_t>(count));
            } else if (count == 0 || errno != EINTR) {
                *open = false;
            }
        }
    }
    in.reset();

    const int status = murmo::testing::reap(pid);
    if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
    return run;
}

std::vector<std::string> lines(const std::string& output) {
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start < output.size()) {
        const auto end = output.find('\n', start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "the last line has no line feed";
            break;
        }
        result.push_back(output.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

std::string request(std::string_view id, std::string_view action) {
    return Json{{"protocol_version", 1}, {"id", id}, {"action", action}}.dump() + "\n";
}

class BridgeProgramIntegrationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Writing to a bridge that has already stopped reading must not end
        // the test program.
        std::signal(SIGPIPE, SIG_IGN);
    }
};

TEST_F(BridgeProgramIntegrationTest, NoArgumentsAndNoInputWriteNothing) {
    const auto run = runBridge({}, "");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, "");
}

TEST_F(BridgeProgramIntegrationTest, OnceAnswersOneLineOfTwo) {
    const auto run = runBridge({"--once"}, request("first", "status") + request("second", "status"));
    EXPECT_EQ(run.exitStatus, 0);
    const auto answers = lines(run.output);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(Json::parse(answers[0])["id"], "first");
    EXPECT_EQ(run.errors, "");
}

TEST_F(BridgeProgramIntegrationTest, AWrongArgumentIsRefusedWithOneFixedLine) {
    const auto run = runBridge({"--verbose"}, request("a", "status"));
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(
        run.output,
        R"({"error":{"code":"invalid_arguments","message":"The bridge accepts only the optional --once argument."},"id":null,"ok":false})"
        "\n");
    EXPECT_EQ(run.errors, "");
}

TEST_F(BridgeProgramIntegrationTest, ServesEveryLineOnThisSystemsRuntime) {
    RunOptions options;
    options.environment = {"LC_ALL=", "LC_MESSAGES=", "LANG=de_DE.UTF-8"};
    const auto run = runBridge(
        {}, request("a/1", "status") + request("b", "dance") + request("c", "generate") + "not json\r\n", options);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.errors, "");
    const auto answers = lines(run.output);
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(
        answers[0],
        R"({"id":"a\/1","ok":true,"result":{"availability":"unavailable","available":false,"compiled":true,)"
        R"("detail":"Apple's on-device model requires macOS 26 or later.","locale":"de-DE","locale_supported":false,)"
        R"("os_supported":false,"protocol_version":1,"provider":"apple_foundation","ready":false,)"
        R"("runtime_state":"os_unsupported","supports_locale":false,"unavailable_reason":"unsupported_os","warmed":false}})");
    EXPECT_EQ(
        answers[1],
        R"({"error":{"code":"unsupported_action","message":"The requested bridge action is not supported."},"id":null,"ok":false})");
    EXPECT_EQ(Json::parse(answers[2])["error"]["code"], "unsupported_os");
    EXPECT_EQ(Json::parse(answers[2])["id"], "c");
    EXPECT_EQ(Json::parse(answers[3])["error"]["code"], "invalid_json");
}

TEST_F(BridgeProgramIntegrationTest, WaitsForLateInputOnANonBlockingDescriptor) {
    RunOptions options;
    options.nonBlockingInput = true;
    options.inputDelay = std::chrono::milliseconds(300);
    const auto run = runBridge({}, request("late", "unload"), options);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.output, R"({"id":"late","ok":true,"result":{"unloaded":true}})"
                          "\n");
}

TEST_F(BridgeProgramIntegrationTest, AnEndlessLineIsRefusedWithBoundedMemory) {
    // The line is still going when the bridge's memory is read: by then it
    // has read all of it but what the pipe holds.
    long peakKiB = 0;
    const std::size_t lineBytes = 96 * 1024 * 1024;
    RunOptions options;
    options.whileInputOpen = [&](pid_t pid) { peakKiB = peakMemoryKiB(pid); };
    const auto run = runBridge({}, std::string(lineBytes, 'x'), options);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.errors, "");
    const auto answers = lines(run.output);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(Json::parse(answers[0])["error"]["code"], "invalid_request_size");
    // A reader that kept the line would hold all 96 MiB; the sanitizer
    // runtime alone takes about 20 MiB.
    EXPECT_LT(peakKiB, 40 * 1024);
}

}  // namespace
