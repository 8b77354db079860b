#include "platform/TerminateHandshake.h"

#include <string_view>
#include <utility>

namespace murmo {
namespace {

std::string_view replyName(TerminateReply reply) {
    switch (reply) {
        case TerminateReply::now: return "now";
        case TerminateReply::cancel: return "cancel";
        case TerminateReply::later: return "later";
    }
    return "?";
}

std::string yesNo(bool value) { return value ? "yes" : "no"; }

}  // namespace

TerminateHandshake::TerminateHandshake(std::function<void()> endRunLoop, StepRecorder record)
    : endRunLoop_(std::move(endRunLoop)), record_(std::move(record)) {}

void TerminateHandshake::terminate(const ApplicationHandlers& handlers) {
    if (terminated_) return;
    // A copy: the handler may replace the handlers while it runs.
    const auto shouldTerminate = handlers.shouldTerminate;
    const auto reply = shouldTerminate ? shouldTerminate() : TerminateReply::now;
    record("asked:" + std::string(replyName(reply)));
    if (reply == TerminateReply::later) waiting_ = true;
    if (reply == TerminateReply::now) finish(handlers);
}

void TerminateHandshake::reply(const ApplicationHandlers& handlers, bool shouldTerminate) {
    if (!waiting_ || terminated_) {
        record("reply-ignored:" + yesNo(shouldTerminate));
        return;
    }
    record("reply:" + yesNo(shouldTerminate));
    waiting_ = false;
    if (shouldTerminate) finish(handlers);
}

void TerminateHandshake::finish(const ApplicationHandlers& handlers) {
    waiting_ = false;
    // Set first: a terminate from inside the will-terminate handler is
    // ignored, as it is once the loop has ended.
    terminated_ = true;
    record("will-terminate");
    if (const auto willTerminate = handlers.willTerminate) willTerminate();
    record("terminated");
    if (endRunLoop_) endRunLoop_();
}

void TerminateHandshake::record(std::string step) const {
    if (record_) record_(std::move(step));
}

}  // namespace murmo
