#include "adapters/BeastSettingsPollTicker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace murmo {
namespace {

using namespace std::chrono_literals;

// Counts ticks and lets the test wait for a number of them.
class TickCounter {
public:
    void tick() {
        {
            const std::scoped_lock lock(mutex_);
            ++ticks_;
        }
        changed_.notify_all();
    }
    bool waitFor(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 30s, [&] { return ticks_ >= count; });
    }
    int ticks() {
        const std::scoped_lock lock(mutex_);
        return ticks_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int ticks_ = 0;
};

TEST(BeastSettingsPollTickerTest, TicksOffTheCallingThreadUntilStoppedAndStartsAgain) {
    // Declared first, so it outlives the transport's thread.
    TickCounter counter;
    BeastSettingsPollTicker ticker(std::make_shared<BeastCoreTransport>());
    const auto caller = std::this_thread::get_id();
    std::thread::id tickThread;
    ticker.start(1ms, [&] {
        tickThread = std::this_thread::get_id();
        counter.tick();
    });
    ASSERT_TRUE(counter.waitFor(3));
    ticker.stop();
    const int stoppedAt = counter.ticks();
    EXPECT_NE(tickThread, caller);
    ticker.stop();
    EXPECT_EQ(counter.ticks(), stoppedAt) << "nothing ticks once stop() returned";

    ticker.start(1ms, [&] { counter.tick(); });
    EXPECT_TRUE(counter.waitFor(stoppedAt + 2));
    ticker.stop();
}

TEST(BeastSettingsPollTickerTest, StopWaitsForTheTickUnderWay) {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool finished = false;
    BeastSettingsPollTicker ticker(std::make_shared<BeastCoreTransport>());
    ticker.start(1ms, [&] {
        std::unique_lock lock(mutex);
        if (finished) return;
        entered = true;
        changed.notify_all();
        // Still running when stop() is called: the stop must wait for it.
        changed.wait_for(lock, 50ms);
        finished = true;
    });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 30s, [&] { return entered; }));
    }
    ticker.stop();
    const std::scoped_lock lock(mutex);
    EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace murmo
