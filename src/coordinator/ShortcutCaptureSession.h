#pragma once

// One rebinding of a shortcut asked for by the engine's settings page, from
// the engine's request until the coordinator ends it. It begins listening:
// the capture monitor has the keyboard and a time-out runs. Once the monitor
// hands over a combination (or the user's cancel), the session waits for the
// engine's answer to it, with neither monitor nor time-out left. Dropping the
// session stops whatever of it still runs.
//
// Main thread only. The session does not talk to the engine: the coordinator
// does, and ends the session in one place whatever the outcome.

#include <memory>
#include <string>
#include <variant>

#include "input/Shortcut.h"
#include "input/ShortcutCaptureMonitor.h"
#include "runtime/LoopHandle.h"

namespace murmo {

class ShortcutCaptureSession {
public:
    ShortcutCaptureSession(std::string captureID, ShortcutPurpose purpose,
                           std::shared_ptr<ShortcutCaptureMonitor> monitor);
    ~ShortcutCaptureSession();
    ShortcutCaptureSession(const ShortcutCaptureSession&) = delete;
    ShortcutCaptureSession& operator=(const ShortcutCaptureSession&) = delete;

    const std::string& captureID() const { return captureID_; }
    // Which shortcut the captured combination is for.
    ShortcutPurpose purpose() const { return purpose_; }
    bool listening() const { return std::holds_alternative<Listening>(phase_); }

    // Starts the monitor; its actions go to `onAction`. Nothing while the
    // session no longer listens.
    ShortcutCaptureMonitor::StartResult listen(ShortcutCaptureMonitor::ActionCallback onAction);
    // The time-out of the listening phase; it ends with that phase.
    void setTimeout(Timer timeout);
    // The combination (or the cancel) is taken: monitor and time-out stop,
    // and the session waits for the engine. Safe to repeat.
    void stopListening();

private:
    struct Listening {
        std::shared_ptr<ShortcutCaptureMonitor> monitor;
        Timer timeout;
    };
    struct AwaitingEngine {};

    std::string captureID_;
    ShortcutPurpose purpose_;
    std::variant<Listening, AwaitingEngine> phase_;
};

}  // namespace murmo
