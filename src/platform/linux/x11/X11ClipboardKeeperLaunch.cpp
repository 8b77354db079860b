#include "platform/linux/x11/X11ClipboardKeeperLaunch.h"

#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <string>

#include "runtime/FileDescriptor.h"

extern char** environ;

namespace murmo {

namespace {

using Clock = std::chrono::steady_clock;

// Waits until `fd` is ready for `events` or `deadline` passes.
bool waitReady(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd ready{.fd = fd, .events = events, .revents = 0};
        const int result = ::poll(&ready, 1, static_cast<int>(std::min<long long>(left, 60'000)));
        if (result > 0) return true;
        if (result < 0 && errno != EINTR) return false;
    }
}

bool sendAll(int fd, std::span<const std::uint8_t> bytes, Clock::time_point deadline) {
    while (!bytes.empty()) {
        // No SIGPIPE when the keeper is gone: the send fails instead.
        const auto sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            bytes = bytes.subspan(static_cast<std::size_t>(sent));
        } else if (sent < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!waitReady(fd, POLLOUT, deadline)) return false;
        } else {
            return false;
        }
    }
    return true;
}

bool receivedOwned(int fd, Clock::time_point deadline) {
    std::string answer;
    while (answer.size() < kClipboardKeeperOwned.size()) {
        if (!waitReady(fd, POLLIN, deadline)) return false;
        char buffer[16];
        const auto count = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (count == 0) return false;
        if (count < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            return false;
        }
        answer.append(buffer, static_cast<std::size_t>(count));
    }
    return answer == kClipboardKeeperOwned;
}

// The keeper with the socket's other end as its standard input, detached.
bool spawnKeeper(const std::filesystem::path& program, int socket) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    sigset_t all;
    sigset_t none;
    ::sigfillset(&all);
    ::sigemptyset(&none);
    const short flags = POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    const bool prepared = ::posix_spawn_file_actions_adddup2(&actions, socket, STDIN_FILENO) == 0 &&
                          ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0) == 0 &&
                          ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0) == 0 &&
                          ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1) == 0 &&
                          ::posix_spawnattr_setflags(&attributes, flags) == 0 &&
                          ::posix_spawnattr_setsigdefault(&attributes, &all) == 0 &&
                          ::posix_spawnattr_setsigmask(&attributes, &none) == 0;
    std::string path = program.string();
    char* const arguments[] = {path.data(), nullptr};
    pid_t pid = 0;
    const bool spawned = prepared && ::posix_spawn(&pid, path.c_str(), &actions, &attributes, arguments, environ) == 0;
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    return spawned;
}

}  // namespace

bool handOnToClipboardKeeper(const std::filesystem::path& program, const X11ClipboardHandoff& handoff,
                             Clock::time_point deadline) {
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
    FileDescriptor ours(ends[0]);
    {
        const FileDescriptor theirs(ends[1]);
        if (!spawnKeeper(program, theirs.get())) return false;
    }
    if (!sendAll(ours.get(), encodeClipboardHandoff(handoff), deadline)) return false;
    ::shutdown(ours.get(), SHUT_WR);
    return receivedOwned(ours.get(), deadline);
}

}  // namespace murmo
