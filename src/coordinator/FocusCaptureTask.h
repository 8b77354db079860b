#pragma once

// The cancellation of one asynchronous focus capture, owned by the state that
// waits for it: dropping the owner cancels the capture, unless the capture
// already ended (finished()), when there is nothing left to cancel.

#include <utility>

#include "runtime/CancelToken.h"

namespace murmo {

class FocusCaptureTask {
public:
    FocusCaptureTask() = default;
    ~FocusCaptureTask() { cancel(); }
    FocusCaptureTask(FocusCaptureTask&& other) noexcept
        : token_(other.token_), owned_(std::exchange(other.owned_, false)) {}
    FocusCaptureTask& operator=(FocusCaptureTask&& other) noexcept {
        if (this != &other) {
            cancel();
            token_ = other.token_;
            owned_ = std::exchange(other.owned_, false);
        }
        return *this;
    }
    FocusCaptureTask(const FocusCaptureTask&) = delete;
    FocusCaptureTask& operator=(const FocusCaptureTask&) = delete;

    // What the capture watches.
    const CancelToken& token() const { return token_; }
    // The capture ended by itself.
    void finished() { owned_ = false; }
    void cancel() {
        if (std::exchange(owned_, false)) token_.cancel();
    }

private:
    CancelToken token_;
    bool owned_ = true;
};

}  // namespace murmo
