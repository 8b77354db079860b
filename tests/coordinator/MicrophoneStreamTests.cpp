#include "coordinator/MicrophoneStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace murmo {
namespace {

// Records which completion ran, in order, and with what.
struct EndLog {
    std::vector<std::string> calls;

    MicrophoneStream::EndCompletion completion(std::string name) {
        return [this, name = std::move(name)](Status result) { calls.push_back(name + (result ? ":ok" : ":error")); };
    }
};

Status failure() { return std::unexpected(Error("Test", 1, "lost", std::string("lost"))); }

TEST(MicrophoneStreamTest, ChunksCountOnlyForTheCurrentRunUntilTheEndGoesOut) {
    MicrophoneStream stream;
    EXPECT_FALSE(stream.carries("first"));
    stream.started("first");
    EXPECT_TRUE(stream.carries("first"));
    EXPECT_FALSE(stream.carries("second"));

    // Chunks the microphone already handed over still go out while draining.
    ASSERT_TRUE(stream.drain());
    EXPECT_TRUE(stream.carries("first"));
    EXPECT_TRUE(stream.running());
    EXPECT_TRUE(stream.ending());

    stream.endSent();
    EXPECT_FALSE(stream.carries("first"));
    EXPECT_FALSE(stream.running());
    EXPECT_TRUE(stream.ending());

    // A cancelled run carries nothing either, and a failed start leaves the
    // stream silent.
    MicrophoneStream cancelled;
    cancelled.started("run");
    cancelled.cancel();
    EXPECT_FALSE(cancelled.carries("run"));
    MicrophoneStream failed;
    failed.started("run");
    failed.startFailed();
    EXPECT_TRUE(failed.silent());
}

TEST(MicrophoneStreamTest, WaitersComeBackInOrderWithTheAcknowledgementOrTheCancel) {
    EndLog log;
    MicrophoneStream acknowledged;
    acknowledged.started("run");
    ASSERT_TRUE(acknowledged.drain());
    acknowledged.awaitEnd(log.completion("a"));
    acknowledged.endSent();
    acknowledged.awaitEnd(log.completion("b"));
    for (auto& waiter : acknowledged.acknowledged()) waiter(failure());
    EXPECT_EQ(log.calls, (std::vector<std::string>{"a:error", "b:error"}));
    EXPECT_TRUE(acknowledged.silent());

    log.calls.clear();
    MicrophoneStream cancelled;
    cancelled.started("run");
    ASSERT_TRUE(cancelled.drain());
    cancelled.awaitEnd(log.completion("c"));
    for (auto& waiter : cancelled.cancel()) waiter({});
    EXPECT_EQ(log.calls, (std::vector<std::string>{"c:ok"}));
    EXPECT_TRUE(cancelled.silent());
}

TEST(MicrophoneStreamTest, StepsOutOfOrderChangeNothing) {
    EndLog log;
    MicrophoneStream stream;
    // A silent stream neither drains nor takes waiters nor acknowledges.
    EXPECT_FALSE(stream.drain());
    stream.awaitEnd(log.completion("early"));
    stream.endSent();
    EXPECT_TRUE(stream.acknowledged().empty());
    EXPECT_TRUE(stream.silent());

    // A live stream is not acknowledged before its end went out, and drains
    // once only.
    stream.started("run");
    EXPECT_TRUE(stream.acknowledged().empty());
    ASSERT_TRUE(stream.drain());
    EXPECT_FALSE(stream.drain());
    EXPECT_TRUE(stream.acknowledged().empty());
    EXPECT_TRUE(stream.draining());
    EXPECT_TRUE(log.calls.empty());
}

}  // namespace
}  // namespace murmo
