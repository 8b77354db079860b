#pragma once

// A sound server of the test's own beside the session's, as a user's server
// is stopped and started again (an update, a crash, `pulseaudio -k`):
// `speakers` (a null sink) and `microphone` (a 440 Hz tone, a real source),
// each the default, its socket in a private folder, started again on the
// same socket after a stop. The session's server is never touched. Every wait runs `wait`, so a test that
// serves the desktop on its main context keeps serving it.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "runtime/Error.h"
#include "support/TemporaryDirectory.h"

namespace murmo::testing {

class PrivatePulseServer {
public:
    // Runs until `done` holds or `patience` is up; false then.
    using Wait = std::function<bool(const std::function<bool()>& done, std::chrono::milliseconds patience)>;

    // Started, answering a client.
    static Result<std::unique_ptr<PrivatePulseServer>> start(Wait wait);
    // Stops it when it runs.
    ~PrivatePulseServer();
    PrivatePulseServer(const PrivatePulseServer&) = delete;
    PrivatePulseServer& operator=(const PrivatePulseServer&) = delete;

    // The running server's process; -1 while stopped.
    pid_t pid() const { return pid_; }
    // Its libpulse address, "unix:<socket>", the same across restarts.
    std::string address() const;
    // "PULSE_SERVER=<address>", for a program the test starts.
    std::string environmentEntry() const { return "PULSE_SERVER=" + address(); }
    // Ends it as a stopped service ends (SIGTERM) and reaps it: its clients
    // have lost their connection once this returns.
    Status stop();
    // Starts it again on the same socket and waits until it answers.
    Status restart();

private:
    explicit PrivatePulseServer(Wait wait);
    Status launch();

    Wait wait_;
    TemporaryDirectory folder_;
    pid_t pid_ = -1;
};

}  // namespace murmo::testing
