#pragma once

// The application object's terminate handshake, the same on every desktop:
// terminate() asks the owner's should-terminate handler; "now" runs the
// will-terminate handler and ends the run loop, "cancel" does nothing more,
// "later" waits, the loop running, for the owner's reply. A request while one
// waits asks again, and only "now" ends the wait then. Once terminated, every
// request and reply is ignored (a terminate from inside the will-terminate
// handler too). Pure logic on the caller's thread; each step is reported to
// an optional recorder as it happens ("asked:now|cancel|later",
// "reply:yes|no", "reply-ignored:yes|no", "will-terminate", "terminated").

#include <functional>
#include <string>

#include "platform/Chrome.h"

namespace murmo {

class TerminateHandshake {
public:
    using StepRecorder = std::function<void(std::string step)>;

    // `endRunLoop` runs once, after the will-terminate handler.
    explicit TerminateHandshake(std::function<void()> endRunLoop = {}, StepRecorder record = {});

    void setEndRunLoop(std::function<void()> endRunLoop) { endRunLoop_ = std::move(endRunLoop); }

    void terminate(const ApplicationHandlers& handlers);
    void reply(const ApplicationHandlers& handlers, bool shouldTerminate);

    bool waitsForReply() const { return waiting_; }
    bool terminated() const { return terminated_; }

private:
    void finish(const ApplicationHandlers& handlers);
    void record(std::string step) const;

    std::function<void()> endRunLoop_;
    StepRecorder record_;
    bool waiting_ = false;
    bool terminated_ = false;
};

}  // namespace murmo
