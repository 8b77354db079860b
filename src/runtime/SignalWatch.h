#pragma once

#include <csignal>
#include <functional>

#include "runtime/EventLoop.h"
#include "runtime/FileDescriptor.h"

namespace murmo {

// Calls back on a loop when one of the signals in the set is pending for the
// process, read from a signalfd the loop watches: no handler, no thread of
// its own, no wake-up while none comes. The signals must be blocked in every
// thread of the process (holdQuitSignals() before any thread starts), or the
// kernel hands them to a thread that takes their default action instead.
// Loop's thread.
class SignalWatch {
public:
    SignalWatch(EventLoop& loop, const sigset_t& signals, std::function<void(int signal)> onSignal);
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    // False when no signalfd could be opened: nothing is watched.
    bool watching() const { return signals_.valid(); }

private:
    // Reads every signal pending now and calls back once for each.
    void readPending();

    std::function<void(int)> onSignal_;
    FileDescriptor signals_;
    // Dropped before the descriptor it watches is closed.
    ReadableWatch watch_;
};

}  // namespace murmo
