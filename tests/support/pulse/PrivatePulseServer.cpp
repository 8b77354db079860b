#include "support/pulse/PrivatePulseServer.h"

#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <optional>

#include "platform/linux/pulse/PulseAudioContext.h"
#include "support/PipedChild.h"

namespace murmo::testing {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kErrorDomain = "MurmoPrivatePulseServer";
// Far beyond the ~0.1 s a quiet machine takes to start or stop it.
constexpr std::chrono::milliseconds kPatience = 30s;

// A speaker and a microphone: a null sink and a tone source (a real source,
// not a monitor), each the default, so a capture has audio at once.
std::string configuration(const std::filesystem::path& socket) {
    return ".fail\n"
           "load-module module-native-protocol-unix auth-anonymous=1 socket=" +
           socket.string() +
           "\n"
           "load-module module-null-sink sink_name=speakers rate=48000 channels=2 "
           "sink_properties=device.description=Speakers\n"
           "load-module module-sine-source source_name=microphone rate=48000 frequency=440\n"
           "set-default-sink speakers\n"
           "set-default-source microphone\n";
}

}  // namespace

PrivatePulseServer::PrivatePulseServer(Wait wait) : wait_(std::move(wait)) {}

Result<std::unique_ptr<PrivatePulseServer>> PrivatePulseServer::start(Wait wait) {
    std::unique_ptr<PrivatePulseServer> server(new PrivatePulseServer(std::move(wait)));
    server->folder_.makeDirectory("home");
    server->folder_.makeDirectory("runtime");
    server->folder_.writeFile("server.pa", configuration(server->folder_.path() / "native"));
    if (auto launched = server->launch(); !launched) return fail(launched.error());
    return server;
}

PrivatePulseServer::~PrivatePulseServer() { (void)stop(); }

std::string PrivatePulseServer::address() const { return "unix:" + (folder_.path() / "native").string(); }

Status PrivatePulseServer::launch() {
    const auto& folder = folder_.path();
    auto child = PipedChild::spawn(
        "pulseaudio", kErrorDomain,
        PipedChild::Options{
            .arguments = {"-n", "-F", (folder / "server.pa").string(), "--daemonize=no", "--exit-idle-time=-1",
                          "--system=false", "--use-pid-file=no", "--disallow-exit", "--realtime=no",
                          "--high-priority=no", "--log-target=stderr"},
            .environment = environmentWith(
                {"HOME=" + (folder / "home").string(), "XDG_RUNTIME_DIR=" + (folder / "runtime").string()}),
            .input = PipedChild::Stream::discarded,
            .output = PipedChild::Stream::discarded,
            .errors = PipedChild::Stream::discarded,
        });
    if (!child) return fail(child.error());
    pid_ = child->pid;
    // Its socket exists once bound, a moment before it listens, and it
    // answers once its configuration is loaded; a failing module ends it
    // (.fail).
    bool exited = false;
    std::optional<Error> refusal;
    const bool answered = wait_(
        [&] {
            exited = exited || ::waitpid(pid_, nullptr, WNOHANG) == pid_;
            if (exited || !std::filesystem::exists(folder / "native")) return exited;
            auto client = PulseAudioContext::connect("murmo-private-server-check", kPatience, address());
            if (!client) refusal = client.error();
            return client.has_value();
        },
        kPatience);
    if (exited) {
        pid_ = -1;
        return fail(std::string(kErrorDomain), 1, "pulseaudio exited as it started");
    }
    if (!answered) {
        return fail(std::string(kErrorDomain), 2,
                    "pulseaudio did not answer in time" + (refusal ? ": " + refusal->message : std::string()));
    }
    return {};
}

Status PrivatePulseServer::stop() {
    if (pid_ <= 0) return {};
    ::kill(pid_, SIGTERM);
    const bool reaped = wait_([&] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; }, kPatience);
    if (!reaped) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
    // A server killed hard leaves its socket file behind; the next start
    // would find it there before it listens.
    std::filesystem::remove(folder_.path() / "native");
    if (!reaped) return fail(std::string(kErrorDomain), 3, "pulseaudio did not end on SIGTERM in time");
    return {};
}

Status PrivatePulseServer::restart() {
    if (auto stopped = stop(); !stopped) return stopped;
    return launch();
}

}  // namespace murmo::testing
