#include "runtime/QuitSignals.h"

#include <pthread.h>

#include <array>

namespace murmo {

namespace {

constexpr std::array kQuitSignals{SIGINT, SIGTERM, SIGHUP};

}  // namespace

sigset_t quitSignals() {
    sigset_t signals;
    ::sigemptyset(&signals);
    for (const int signal : kQuitSignals) ::sigaddset(&signals, signal);
    return signals;
}

void holdQuitSignals() {
    // Blocked first: one that comes between the two steps then waits.
    const sigset_t signals = quitSignals();
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    for (const int signal : kQuitSignals) ::sigaction(signal, &defaultAction, nullptr);
}

}  // namespace murmo
