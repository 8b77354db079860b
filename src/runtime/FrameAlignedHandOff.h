#pragma once

// Work handed from any thread to a loop's thread, run there in the order it
// was handed, on the loop's frame instants (everyAligned). A steady stream of
// it, a microphone's chunks say, then wakes the loop no more often than the
// frames it draws anyway: between two frames nothing is posted. The first
// piece after a quiet spell is posted at once, so the start of a stream waits
// for no frame; after a few frames with nothing handed the frame timer rests.
//
// The object itself lives on the loop's thread; senders may outlive it and
// then hand their work to nobody.

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "runtime/EventLoop.h"

namespace murmo {

class FrameAlignedHandOff {
public:
    using Work = std::function<void()>;

    // Any thread. Copyable; keeps no loop-thread state alive.
    class Sender {
    public:
        void operator()(Work work) const;

    private:
        friend class FrameAlignedHandOff;
        struct Inbox;
        explicit Sender(std::shared_ptr<Inbox> inbox) : inbox_(std::move(inbox)) {}
        std::shared_ptr<Inbox> inbox_;
    };

    // Frames with nothing handed after which the frame timer rests.
    static constexpr int kIdleFramesBeforeRest = 3;

    FrameAlignedHandOff(EventLoop& loop, Duration frameInterval);
    // Loop's thread. Work still pending is dropped, never run.
    ~FrameAlignedHandOff();
    FrameAlignedHandOff(const FrameAlignedHandOff&) = delete;
    FrameAlignedHandOff& operator=(const FrameAlignedHandOff&) = delete;

    Sender sender() const { return Sender(inbox_); }
    // Loop's thread. Runs, now, everything handed so far; returns how many.
    std::size_t runPending();
    bool collecting() const { return frameTimer_.armed(); }

private:
    void startCollecting();
    void onFrame();

    EventLoop& loop_;
    Duration frameInterval_;
    std::shared_ptr<Sender::Inbox> inbox_;
    Timer frameTimer_;
    int idleFrames_ = 0;
};

}  // namespace murmo
