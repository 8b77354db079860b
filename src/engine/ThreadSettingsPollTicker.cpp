#include "engine/ThreadSettingsPollTicker.h"

#include <chrono>

namespace murmo {

ThreadSettingsPollTicker::~ThreadSettingsPollTicker() { stop(); }

void ThreadSettingsPollTicker::start(Duration interval, Tick tick) {
    stop();
    {
        const std::scoped_lock lock(mutex_);
        stopping_ = false;
    }
    thread_ = std::thread([this, interval, tick = std::move(tick)] { run(interval, tick); });
}

void ThreadSettingsPollTicker::stop() {
    {
        const std::scoped_lock lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void ThreadSettingsPollTicker::run(Duration interval, const Tick& tick) {
    // Each tick at its multiple of the interval from the start: a slow tick
    // does not push the later ones back.
    auto next = std::chrono::steady_clock::now() + interval;
    std::unique_lock lock(mutex_);
    while (!wake_.wait_until(lock, next, [this] { return stopping_; })) {
        lock.unlock();
        tick();
        lock.lock();
        next += interval;
        if (const auto now = std::chrono::steady_clock::now(); next < now) next = now + interval;
    }
}

}  // namespace murmo
