#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/SettingsPollTicker.h"

namespace murmo {

// Ticks on a thread of its own, which sleeps between ticks and is woken only
// by the next tick's time or its stop. A tick must not block for long: the
// stop waits for a running one.
class ThreadSettingsPollTicker final : public SettingsPollTicker {
public:
    ThreadSettingsPollTicker() = default;
    ~ThreadSettingsPollTicker() override;
    ThreadSettingsPollTicker(const ThreadSettingsPollTicker&) = delete;
    ThreadSettingsPollTicker& operator=(const ThreadSettingsPollTicker&) = delete;

    void start(Duration interval, Tick tick) override;
    void stop() override;

private:
    void run(Duration interval, const Tick& tick);

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;  // guarded by mutex_
    std::thread thread_;
};

}  // namespace murmo
