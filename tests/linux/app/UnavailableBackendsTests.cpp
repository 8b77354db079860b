// The built program on a desktop that lacks part of what it needs: what is
// missing reads as not granted on the status line and is named on standard
// error as not available, never granted or simulated, while the rest stays
// real.
//   - No sound server: the microphone reads as not granted; accessibility
//     and the keyboard stay real.
//   - An X display but no accessibility bus (a session bus of the test's own
//     that starts no service): only accessibility is unavailable; the
//     keyboard, the workspace, the clipboard and the sound stay real.

#include <fcntl.h>
#include <gio/gio.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/atspi/AtspiAccessibility.h"
#include "support/TemporaryDirectory.h"
#include "support/linux/BuiltProgram.h"
#include "support/linux/ProgramTray.h"

extern char** environ;

namespace murmo::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kConnectedStatus = "Core connected  •  ";

// The status line of the program's tray item once the core connected; empty
// when it did not come in time.
std::string connectedStatusLine(StatusNotifierHost& host, const BuiltProgram& app) {
    ProgramTray tray(host, app.pid());
    if (!tray.waitForItem()) return {};
    return tray.waitForStatusLine(kConnectedStatus).value_or("");
}

// The lines of the program's standard error that name something unavailable.
std::vector<std::string> unavailableLines(const std::string& errors) {
    std::vector<std::string> lines;
    std::istringstream text(errors);
    for (std::string line; std::getline(text, line);) {
        if (line.starts_with("murmo: ") && line.ends_with("; not available.")) lines.push_back(line);
    }
    return lines;
}

// A session bus of the test's own whose configuration names no service
// folder: nothing can be started on it, the accessibility bus least of all.
class PrivateSessionBus {
public:
    PrivateSessionBus() {
        const auto config = folder_.writeFile("session.conf", R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=)" + (folder_.path() / "bus").string() + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
        int output[2];
        if (::pipe2(output, O_CLOEXEC) != 0) return;
        const auto log = (folder_.path() / "dbus-daemon.log").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const std::string configArgument = "--config-file=" + config.string();
        char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>(configArgument.c_str()),
                        const_cast<char*>("--nofork"), const_cast<char*>("--print-address"), nullptr};
        if (posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(output[1]);
        if (pid_ > 0) address_ = firstLine(output[0], 20s);
        ::close(output[0]);
    }
    ~PrivateSessionBus() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // Empty when the daemon did not start.
    const std::string& address() const { return address_; }
    std::string log() const { return fileContents(folder_.path() / "dbus-daemon.log"); }

    // Whether the bus has `name`, or could start it, asked of the bus daemon;
    // nothing when the bus does not answer.
    std::optional<bool> knows(const std::string& name) const {
        GError* error = nullptr;
        GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
            address_.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (!connection) {
            g_clear_error(&error);
            return std::nullopt;
        }
        std::optional<bool> known = false;
        for (const char* method : {"ListNames", "ListActivatableNames"}) {
            GVariant* reply = g_dbus_connection_call_sync(
                connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method, nullptr,
                G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
            if (!reply) {
                g_clear_error(&error);
                known = std::nullopt;
                break;
            }
            GVariantIter* names = nullptr;
            const char* each = nullptr;
            g_variant_get(reply, "(as)", &names);
            while (g_variant_iter_next(names, "&s", &each)) {
                if (name == each) known = true;
            }
            g_variant_iter_free(names);
            g_variant_unref(reply);
        }
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
        return known;
    }

private:
    static std::string firstLine(int fd, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::string text;
        while (text.find('\n') == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left <= 0ms) return {};
            pollfd ready{fd, POLLIN, 0};
            if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[256];
            const auto got = ::read(fd, buffer, sizeof buffer);
            if (got <= 0) return {};
            text.append(buffer, static_cast<std::size_t>(got));
        }
        return text.substr(0, text.find('\n'));
    }

    TemporaryDirectory folder_;
    pid_t pid_ = -1;
    std::string address_;
};

TEST(UnavailableBackendsTest, WithoutASoundServerTheMicrophoneReadsAsNotGranted) {
    // The accessibility bus starts on demand, slowly on a busy machine: the
    // program finds it running, as on the desktop a user works in.
    AtspiAccessibility accessibility;
    ASSERT_TRUE(pumpUntil([&] { return accessibility.isProcessTrusted(); })) << "the accessibility bus never answered";

    StatusNotifierHost host;
    ASSERT_TRUE(host.startWatcher());
    // Pointed at nothing: no socket there, and no other server is looked for.
    BuiltProgram app({"PULSE_SERVER=unix:/nonexistent"});
    ASSERT_GT(app.pid(), 0);
    const auto status = connectedStatusLine(host, app);
    ASSERT_FALSE(status.empty()) << app.standardError();

    EXPECT_NE(status.find("Mic !"), std::string::npos) << status;
    // The rest is real: the accessibility bus and the X display are there.
    EXPECT_NE(status.find("Accessibility ✓"), std::string::npos) << status;
    EXPECT_NE(status.find("Keys ✓"), std::string::npos) << status;

    const auto errors = app.standardError();
    auto unavailable = unavailableLines(errors);
    // A program slowed down enough (a sanitizer on a busy machine) may start
    // before the running accessibility bus has answered it: it says so and
    // connects when the answer comes, as the status line above shows.
    std::erase_if(unavailable, [](const std::string& line) {
        return line.starts_with("murmo: focus and text (accessibility): the accessibility bus does not answer yet");
    });
    ASSERT_EQ(unavailable.size(), 1u) << errors;
    EXPECT_TRUE(unavailable.front().starts_with("murmo: sound (the microphone, audio devices, cues, speech): "))
        << unavailable.front();
    EXPECT_EQ(errors.find("simulated"), std::string::npos) << errors;

    EXPECT_EQ(app.stopWith(SIGTERM, std::chrono::seconds(60)), std::optional(0)) << errors;
}

TEST(UnavailableBackendsTest, WithoutTheAccessibilityBusOnlyAccessibilityIsUnavailable) {
    PrivateSessionBus bus;
    ASSERT_FALSE(bus.address().empty()) << bus.log();
    // The bus answers, and neither has nor can start the accessibility bus.
    ASSERT_EQ(bus.knows("org.a11y.Bus"), std::optional<bool>(false)) << bus.log();

    // No address of the accessibility bus of its own either: an empty one is
    // none.
    // Its tray is on that bus too, where the test plays the tray host.
    StatusNotifierHost host(bus.address());
    ASSERT_TRUE(host.startWatcher()) << bus.log();
    BuiltProgram app({"DBUS_SESSION_BUS_ADDRESS=" + bus.address(), "AT_SPI_BUS_ADDRESS="});
    ASSERT_GT(app.pid(), 0);
    const auto status = connectedStatusLine(host, app);
    ASSERT_FALSE(status.empty()) << app.standardError();

    EXPECT_NE(status.find("Accessibility !"), std::string::npos) << status;
    // The X display and the sound server are still there.
    EXPECT_NE(status.find("Keys ✓"), std::string::npos) << status;
    EXPECT_NE(status.find("Mic ✓"), std::string::npos) << status;

    // One line, and it names accessibility alone: the clipboard, the
    // workspace, process records and the keyboard opened for real.
    const auto errors = app.standardError();
    const auto unavailable = unavailableLines(errors);
    ASSERT_EQ(unavailable.size(), 1u) << errors;
    EXPECT_TRUE(unavailable.front().starts_with("murmo: focus and text (accessibility): ")) << unavailable.front();
    for (const char* real : {"clipboard", "workspace", "process", "keyboard", "sound"}) {
        EXPECT_EQ(unavailable.front().find(real), std::string::npos) << real << ": " << unavailable.front();
    }
    EXPECT_EQ(errors.find("simulated"), std::string::npos) << errors;

    EXPECT_EQ(app.stopWith(SIGTERM, std::chrono::seconds(60)), std::optional(0)) << errors;
}

}  // namespace
}  // namespace murmo::testing
