#include "runtime/SignalWatch.h"

#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace murmo {

namespace {

FileDescriptor openSignalFd(std::initializer_list<int> signals) {
    sigset_t set;
    ::sigemptyset(&set);
    for (const int signal : signals) ::sigaddset(&set, signal);
    return FileDescriptor(::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC));
}

}  // namespace

SignalWatch::SignalWatch(EventLoop& loop, std::initializer_list<int> signals, std::function<void(int signal)> onSignal)
    : onSignal_(std::move(onSignal)), signals_(openSignalFd(signals)) {
    if (signals_.valid()) watch_ = loop.watchReadable(signals_.get(), [this] { readPending(); });
}

void SignalWatch::readPending() {
    for (;;) {
        signalfd_siginfo info{};
        const auto count = ::read(signals_.get(), &info, sizeof info);
        if (count == static_cast<ssize_t>(sizeof info)) {
            onSignal_(static_cast<int>(info.ssi_signo));
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        return;
    }
}

}  // namespace murmo
