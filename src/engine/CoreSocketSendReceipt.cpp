#include "engine/CoreSocketSendReceipt.h"

namespace murmo {

bool CoreSocketSendReceipt::finish(const Status& status, MonotonicTime finishedAt) {
    std::lock_guard lock(mutex_);
    if (status && state_ == State::writing) {
        state_ = State::noted;
        finishedAt_ = finishedAt;
        return false;
    }
    state_ = State::woken;
    return true;
}

std::optional<MonotonicTime> CoreSocketSendReceipt::awaitOrTake() {
    std::lock_guard lock(mutex_);
    switch (state_) {
        case State::writing: state_ = State::awaited; return std::nullopt;
        case State::noted: state_ = State::taken; return finishedAt_;
        case State::awaited:
        case State::taken:
        case State::woken: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace murmo
