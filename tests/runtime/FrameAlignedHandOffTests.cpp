#include "runtime/FrameAlignedHandOff.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "runtime/ManualLoop.h"

using namespace std::chrono_literals;

namespace murmo {
namespace {

constexpr Duration kFrame = 10ms;

// The manual loop, counting the posts that would wake a real one.
class CountingLoop final : public EventLoop {
public:
    void post(Callback callback) override {
        ++posts;
        loop.post(std::move(callback));
    }
    Timer after(Duration delay, Callback callback) override { return loop.after(delay, std::move(callback)); }
    Timer every(Duration interval, Callback callback) override { return loop.every(interval, std::move(callback)); }
    Timer everyAligned(Duration interval, Callback callback) override {
        return loop.everyAligned(interval, std::move(callback));
    }
    ReadableWatch watchReadable(int fd, Callback callback) override {
        return loop.watchReadable(fd, std::move(callback));
    }
    bool isCurrentThread() const override { return loop.isCurrentThread(); }
    const Clock& clock() const override { return loop.clock(); }

    ManualLoop loop;
    int posts = 0;
};

class FrameAlignedHandOffTest : public ::testing::Test {
protected:
    FrameAlignedHandOffTest() {
        // On a frame instant, so that the next frame is a whole frame away.
        counting.loop.advance(kFrame - (counting.loop.now().time_since_epoch() % kFrame));
    }

    void hand(int value) {
        handOff->sender()([this, value] { ran.push_back(value); });
    }

    CountingLoop counting;
    std::optional<FrameAlignedHandOff> handOff{std::in_place, counting, kFrame};
    std::vector<int> ran;
};

TEST_F(FrameAlignedHandOffTest, TheFirstPieceIsPostedAndTheRestRideTheFrames) {
    hand(1);
    EXPECT_EQ(counting.posts, 1);
    counting.loop.runUntilIdle();
    EXPECT_EQ(ran, (std::vector{1}));
    EXPECT_TRUE(handOff->collecting());

    hand(2);
    hand(3);
    counting.loop.advance(kFrame / 2);
    EXPECT_EQ(ran, (std::vector{1})) << "nothing runs between two frames";
    counting.loop.advance(kFrame / 2);
    EXPECT_EQ(ran, (std::vector{1, 2, 3}));
    EXPECT_EQ(counting.posts, 1) << "pieces handed while collecting wake nothing";
}

TEST_F(FrameAlignedHandOffTest, RestsAfterIdleFramesAndWakesTheLoopAgainForTheNextPiece) {
    hand(1);
    counting.loop.runUntilIdle();
    counting.loop.advance(kFrame * (FrameAlignedHandOff::kIdleFramesBeforeRest - 1));
    EXPECT_TRUE(handOff->collecting());
    counting.loop.advance(kFrame);
    EXPECT_FALSE(handOff->collecting());

    hand(2);
    EXPECT_EQ(counting.posts, 2);
    counting.loop.runUntilIdle();
    EXPECT_EQ(ran, (std::vector{1, 2})) << "after a rest the next piece runs at once";
}

TEST_F(FrameAlignedHandOffTest, RunPendingRunsWhatWasHandedNowAndInOrder) {
    hand(1);
    counting.loop.runUntilIdle();
    hand(2);
    hand(3);
    EXPECT_EQ(handOff->runPending(), 2U);
    EXPECT_EQ(ran, (std::vector{1, 2, 3}));
    counting.loop.advance(kFrame);
    EXPECT_EQ(ran, (std::vector{1, 2, 3})) << "nothing runs twice";
}

TEST_F(FrameAlignedHandOffTest, WorkPendingWhenItGoesIsDroppedAndLaterSendersHandToNobody) {
    const auto sender = handOff->sender();
    hand(1);
    handOff.reset();
    sender([this] { ran.push_back(2); });
    counting.loop.advance(kFrame * 4);
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(counting.posts, 1);
}

}  // namespace
}  // namespace murmo
