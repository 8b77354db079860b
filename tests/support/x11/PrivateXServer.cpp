#include "PrivateXServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "runtime/FileDescriptor.h"
#include "support/PipedChild.h"

namespace murmo::testing {

namespace {

constexpr char kDomain[] = "PrivateXServer";

// The lock the test desktops hold while their X server starts or stops
// (tests/support/desktop-session.sh): a server that ends unlinks its socket
// file after freeing the display, so one that starts meanwhile on the same
// display would lose its file. Held until the new server announces its
// display. The wait blocks until the lock is released: every holder keeps it
// only under deadlines of its own (a start's announcement, a stop's KILL),
// and a holder that dies drops it.
class XServerStartLock {
public:
    XServerStartLock() : file_(::open(kPath, O_WRONLY | O_CREAT | O_CLOEXEC, 0644)) {
        // The file may be another user's: a lock needs only reading.
        if (!file_.valid()) file_ = FileDescriptor(::open(kPath, O_RDONLY | O_CLOEXEC));
        if (!file_.valid()) return;
        while (::flock(file_.get(), LOCK_EX) != 0 && errno == EINTR) {
        }
    }

private:
    static constexpr char kPath[] = "/tmp/.murmo-test-desktop-xvfb.lock";
    FileDescriptor file_;
};

}  // namespace

Result<std::unique_ptr<PrivateXServer>> PrivateXServer::start() {
    const XServerStartLock lock;
    auto pipe = openPipe();
    if (!pipe) return fail(kDomain, 1, "No pipe for the display number.");
    FileDescriptor& readEnd = pipe->read;
    FileDescriptor& writeEnd = pipe->write;

    // The server writes its display number to descriptor 3 once it listens.
    using Stream = PipedChild::Stream;
    auto child = PipedChild::spawn(
        "Xvfb", kDomain,
        {.arguments = {"-displayfd", "3", "-nolisten", "tcp", "-noreset", "-screen", "0", "640x480x24"},
         .input = Stream::discarded,
         .output = Stream::discarded,
         .errors = Stream::discarded,
         .descriptors = {{3, writeEnd.get()}}});
    writeEnd.reset();
    if (!child) return fail(kDomain, 2, "Xvfb could not be started.");
    const pid_t pid = child->pid;
    std::unique_ptr<PrivateXServer> server(new PrivateXServer(pid, {}));

    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (number.empty() || number.back() != '\n') {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd entry{readEnd.get(), POLLIN, 0};
        if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
            return fail(kDomain, 3, "Xvfb did not report its display in time.");
        }
        char buffer[32];
        const auto got = ::read(readEnd.get(), buffer, sizeof buffer);
        if (got <= 0) return fail(kDomain, 4, "Xvfb ended before it reported its display.");
        number.append(buffer, static_cast<std::size_t>(got));
    }
    number.pop_back();
    server->displayName_ = ":" + number;
    return server;
}

void PrivateXServer::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    reap(pid_);
    pid_ = 0;
}

PrivateXServer::~PrivateXServer() { kill(); }

}  // namespace murmo::testing
