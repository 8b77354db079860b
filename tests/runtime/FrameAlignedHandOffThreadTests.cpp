#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "PostsFromThreads.h"
#include "runtime/FrameAlignedHandOff.h"
#include "runtime/ManualLoop.h"

using namespace std::chrono_literals;

namespace murmo {
namespace {

using testing::expectPerThreadFifo;
using testing::kPosterThreads;
using testing::kPostsPerThread;

constexpr Duration kFrame = 5ms;

std::vector<std::thread> startHanders(ManualLoop& loop, const FrameAlignedHandOff::Sender& sender,
                                      std::vector<std::pair<int, int>>& received) {
    std::vector<std::thread> handers;
    for (int t = 0; t < kPosterThreads; ++t) {
        handers.emplace_back([&loop, &received, sender, t] {
            for (int i = 0; i < kPostsPerThread; ++i) {
                sender([&loop, &received, t, i] {
                    EXPECT_TRUE(loop.isCurrentThread());
                    received.emplace_back(t, i);
                });
            }
        });
    }
    return handers;
}

TEST(FrameAlignedHandOffThreadTest, WorkFromSeveralThreadsRunsOnTheLoopInEachThreadsOrder) {
    ManualLoop loop;
    FrameAlignedHandOff handOff(loop, kFrame);
    std::vector<std::pair<int, int>> received;
    auto handers = startHanders(loop, handOff.sender(), received);
    EXPECT_TRUE(loop.pumpUntil([&] { return received.size() == kPosterThreads * kPostsPerThread; }, 30s));
    for (auto& hander : handers) hander.join();
    loop.runUntilIdle();
    expectPerThreadFifo(received);
}

TEST(FrameAlignedHandOffThreadTest, GoesAwayWhileOtherThreadsStillHand) {
    ManualLoop loop;
    std::optional<FrameAlignedHandOff> handOff(std::in_place, loop, kFrame);
    std::atomic<int> ran{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> handers;
    for (int t = 0; t < kPosterThreads; ++t) {
        handers.emplace_back([&, sender = handOff->sender()] {
            while (!stop.load()) sender([&ran] { ++ran; });
        });
    }
    EXPECT_TRUE(loop.pumpUntil([&] { return ran.load() > 100; }, 30s));
    handOff.reset();
    const int ranWhenGone = ran.load();
    stop = true;
    for (auto& hander : handers) hander.join();
    loop.runUntilIdle();
    EXPECT_EQ(ran.load(), ranWhenGone) << "nothing runs once the hand-off is gone";
}

}  // namespace
}  // namespace murmo
