#include "runtime/SignalWatch.h"

#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

namespace murmo {

SignalWatch::SignalWatch(EventLoop& loop, const sigset_t& signals, std::function<void(int signal)> onSignal)
    : onSignal_(std::move(onSignal)), signals_(::signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC)) {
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
