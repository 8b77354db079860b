#include "runtime/FrameAlignedHandOff.h"

#include <utility>

namespace murmo {

struct FrameAlignedHandOff::Sender::Inbox {
    explicit Inbox(EventLoop& loop, FrameAlignedHandOff& owner) : loop(loop), owner(&owner) {}

    FrameAlignedHandOff* ownerOnLoopThread() {
        std::lock_guard guard(mutex);
        return owner;
    }

    EventLoop& loop;
    std::mutex mutex;
    std::vector<Work> pending;
    // A post or the frame timer is bound to take what is handed: nothing
    // more needs to wake the loop.
    bool awake = false;
    // Cleared, under the mutex, when the hand-off goes away.
    FrameAlignedHandOff* owner;
};

void FrameAlignedHandOff::Sender::operator()(Work work) const {
    std::lock_guard guard(inbox_->mutex);
    if (!inbox_->owner) return;
    inbox_->pending.push_back(std::move(work));
    if (std::exchange(inbox_->awake, true)) return;
    // Posted under the mutex: the owner, and so the loop, outlive the call.
    inbox_->loop.post([inbox = inbox_] {
        if (auto* owner = inbox->ownerOnLoopThread()) owner->startCollecting();
    });
}

FrameAlignedHandOff::FrameAlignedHandOff(EventLoop& loop, Duration frameInterval)
    : loop_(loop), frameInterval_(frameInterval), inbox_(std::make_shared<Sender::Inbox>(loop, *this)) {}

FrameAlignedHandOff::~FrameAlignedHandOff() {
    std::vector<Work> dropped;
    std::lock_guard guard(inbox_->mutex);
    inbox_->owner = nullptr;
    dropped.swap(inbox_->pending);
}

std::size_t FrameAlignedHandOff::runPending() {
    std::vector<Work> taken;
    {
        std::lock_guard guard(inbox_->mutex);
        taken.swap(inbox_->pending);
    }
    for (auto& work : taken) work();
    return taken.size();
}

void FrameAlignedHandOff::startCollecting() {
    idleFrames_ = 0;
    if (!frameTimer_.armed()) frameTimer_ = loop_.everyAligned(frameInterval_, [this] { onFrame(); });
    runPending();
}

void FrameAlignedHandOff::onFrame() {
    if (runPending() > 0) {
        idleFrames_ = 0;
        return;
    }
    if (++idleFrames_ < kIdleFramesBeforeRest) return;
    {
        std::lock_guard guard(inbox_->mutex);
        if (!inbox_->pending.empty()) return;
        inbox_->awake = false;
    }
    frameTimer_.cancel();
}

}  // namespace murmo
