#pragma once

#include <chrono>

#include "engine/ReplySignal.h"
#include "input/ConfirmationLatch.h"

namespace murmo {

// The real signal: a latch whose time-out is counted on the steady clock from
// the signal's creation.
class ThreadReplySignal final : public ReplySignal {
public:
    ThreadReplySignal() = default;

    void raise() override;
    void waitFor(Duration timeout) override;

private:
    const std::chrono::steady_clock::time_point created_ = std::chrono::steady_clock::now();
    ConfirmationLatch latch_;
};

}  // namespace murmo
