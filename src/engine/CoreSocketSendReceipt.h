#pragma once

#include <mutex>
#include <optional>

#include "runtime/Clock.h"
#include "runtime/Error.h"

namespace murmo {

// How one frame's write ended, passed from the transport's thread to the
// main thread without waking it when nothing waits: a write that succeeded
// is only noted, with the time it ended, and the main thread takes it in at
// its next use of the send queue. A write that failed, or one the main
// thread has asked to be told about (awaitOrTake), wakes it.
class CoreSocketSendReceipt {
public:
    // On the transport's thread: true when the main thread must be woken
    // (a failure, or a write it waits on); false when the success is noted.
    bool finish(const Status& status, MonotonicTime finishedAt);
    // On the main thread: when a noted success ended, taken once. Otherwise
    // the write is still under way (its end will now wake the main thread) or
    // has woken it already: nullopt.
    std::optional<MonotonicTime> awaitOrTake();

private:
    enum class State { writing, awaited, noted, taken, woken };

    std::mutex mutex_;
    State state_ = State::writing;
    MonotonicTime finishedAt_{};
};

}  // namespace murmo
