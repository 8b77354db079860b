#include "engine/ThreadReplySignal.h"

namespace murmo {

void ThreadReplySignal::raise() { latch_.raise(); }

void ThreadReplySignal::waitFor(Duration timeout) {
    const auto elapsed = std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now() - created_);
    latch_.waitFor(timeout - elapsed);
}

}  // namespace murmo
