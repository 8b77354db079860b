#include "coordinator/ShortcutOperation.h"

#include <gtest/gtest.h>

#include <string>

namespace murmo {
namespace {

FocusHostPin pinOf(std::int32_t pid) {
    FocusHostPin pin;
    pin.pid = pid;
    return pin;
}

// A dictation whose focus capture is in flight; `token` is what the capture
// watches.
ShortcutDictation capturingDictation(CancelToken& token) {
    ShortcutDictation dictation("target");
    FocusCaptureTask task;
    token = task.token();
    dictation.target = ShortcutDictation::Capturing{pinOf(7), std::move(task)};
    return dictation;
}

ShortcutOperation pendingOperation(CancelToken& token) {
    return ShortcutOperation(MonotonicTime{}, PendingStart{capturingDictation(token)});
}

TEST(ShortcutOperationTest, APendingStartResolvedAsDictationKeepsItsCaptureInFlight) {
    CancelToken token;
    auto operation = pendingOperation(token);
    EXPECT_EQ(operation.mode(), ShortcutOperationMode::pending);
    ASSERT_NE(operation.dictation(), nullptr);

    ASSERT_TRUE(operation.resolveAsDictation());
    EXPECT_EQ(operation.mode(), ShortcutOperationMode::dictation);
    ASSERT_NE(operation.dictation(), nullptr);
    EXPECT_EQ(operation.dictation()->targetID, "target");
    EXPECT_TRUE(operation.dictation()->capturing());
    // Moving the dictation out of the pending start is no end of its capture.
    EXPECT_FALSE(token.isCancelled());
    // Resolved once: neither resolution applies any more.
    EXPECT_FALSE(operation.resolveAsDictation());
    EXPECT_FALSE(operation.resolveAsAgent());
}

TEST(ShortcutOperationTest, APendingStartResolvedAsAgentDropsItsTargetAndWaitsForTheEngine) {
    CancelToken token;
    auto operation = pendingOperation(token);
    ASSERT_TRUE(operation.resolveAsAgent());
    EXPECT_EQ(operation.mode(), ShortcutOperationMode::agent);
    EXPECT_EQ(operation.dictation(), nullptr);
    ASSERT_NE(operation.agent(), nullptr);
    EXPECT_TRUE(operation.agent()->resolutionAwaited);
    EXPECT_TRUE(token.isCancelled());

    // An operation that started as an assistant one awaits nothing.
    ShortcutOperation agent(MonotonicTime{}, AgentOperation{});
    EXPECT_FALSE(agent.resolveAsAgent());
    EXPECT_FALSE(agent.agent()->resolutionAwaited);
}

TEST(ShortcutOperationTest, ACaptureInFlightEndsWithItsPhaseUnlessItEndedByItself) {
    CancelToken forgotten;
    auto dictation = capturingDictation(forgotten);
    EXPECT_EQ(dictation.capturePin()->pid, 7);
    dictation.forgetTarget();
    EXPECT_TRUE(forgotten.isCancelled());
    EXPECT_FALSE(dictation.capturePin());

    // A capture that delivered its result is not cancelled afterwards.
    CancelToken finished;
    auto completed = capturingDictation(finished);
    completed.captureEnded();
    completed.target = ShortcutDictation::CaptureFailed{CaptureFailure::notEditable, pinOf(9)};
    EXPECT_FALSE(finished.isCancelled());
    EXPECT_EQ(completed.capturePin()->pid, 9);

    // Dropping the dictation cancels its capture too.
    CancelToken dropped;
    { auto gone = capturingDictation(dropped); }
    EXPECT_TRUE(dropped.isCancelled());
}

}  // namespace
}  // namespace murmo
