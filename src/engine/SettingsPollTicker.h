#pragma once

#include <functional>
#include <memory>

#include "runtime/Clock.h"
#include "runtime/EventLoop.h"

namespace murmo {

// What drives the engine settings poll. The program's ticks on the engine
// transport's I/O thread (BeastSettingsPollTicker), so a tick that finds
// nothing new never wakes the main thread; tests tick on their loop, in its
// virtual time.
class SettingsPollTicker {
public:
    using Tick = std::function<void()>;

    virtual ~SettingsPollTicker() = default;

    // Calls `tick` every `interval`, never two at once, until stop(); a
    // running ticking is stopped first. Main thread.
    virtual void start(Duration interval, Tick tick) = 0;
    // Once this returns, no tick runs or will run. Main thread, never from a
    // tick. Idempotent.
    virtual void stop() = 0;
};

// Ticks on `loop`'s own thread, from its timer.
class LoopSettingsPollTicker final : public SettingsPollTicker {
public:
    explicit LoopSettingsPollTicker(EventLoop& loop) : loop_(loop) {}

    void start(Duration interval, Tick tick) override { timer_ = loop_.every(interval, std::move(tick)); }
    void stop() override { timer_.cancel(); }

private:
    EventLoop& loop_;
    Timer timer_;
};

}  // namespace murmo
