#pragma once

// The dictation road on this test session's real Linux desktop: the
// end-to-end world's pieces (DictationWorld.h), but on the ports the program
// itself takes from LinuxDesktop (the X11 key tap, XTest, AT-SPI, the X
// clipboard, the session's PulseAudio microphone and cues), with the
// coordinator composed by the program's own composeProgramCoordinator. It
// attaches to the in-process stand-in engine over the program's own loopback
// transport; StandInTranscriptScript says what the user "said".
//
// The windows, the tray and the HUD's surface, which the road only drives, are
// a simulated desktop's; the preferences go to a folder of the world's own.
//
// Time is real: everything runs on the caller's GLibLoop, which the waits
// iterate until their condition holds or options.waitLimit passes (they say
// so by returning false or nullopt; none hangs). Nothing is jumped.
//
// The user: tests play the keyboard with XServerKeyboard (the Menu key
// stands in for Fn/Globe on X11) and the applications with the test
// programs (GtkTestAppProcess, ClipboardOwnerProcess).
//
// Teardown: teardown() (also run by the destructor) shuts the coordinator
// down, which disconnects its client, waits until the stand-in sees no socket
// open and stops it. When the test has failed by then, the coordinator's log
// is printed, for the story of what went wrong.
//
// Main thread only (the thread that runs the GLibLoop).

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "coordinator/DesktopCoordinator.h"
#include "platform/DesktopPorts.h"
#include "platform/linux/LinuxDesktop.h"
#include "platform/sim/RecordingLogSink.h"
#include "platform/sim/SimDesktop.h"
#include "runtime/glib/GLibLoop.h"
#include "stand-in-engine/StandInEngine.h"
#include "stand-in-engine/StandInTranscriptScript.h"
#include "support/AttachedCoordinator.h"
#include "support/TemporaryDirectory.h"

namespace murmo::testing {

struct LinuxDictationWorldOptions {
    // The longest real time any one wait or teardown step takes: generous,
    // for a busy machine running many desktops at once.
    Duration waitLimit = std::chrono::seconds(20);
    // How many requests and frames the stand-in keeps for reading back.
    std::size_t engineRecordCapacity = 4096;
};

class LinuxDictationWorld {
public:
    static constexpr std::string_view kStart = "POST /api/v1/dictations";
    static constexpr std::string_view kRelease = "POST /api/v1/dictations/*/release";
    static constexpr std::string_view kCancel = "POST /api/v1/dictations/*/cancel";
    static constexpr std::string_view kDeliveryResult = "POST /api/v1/dictations/*/delivery-result";

    // Opens the session's desktop on `loop` and starts the stand-in; the
    // coordinator is composed but not started. `loop` outlives the world.
    explicit LinuxDictationWorld(GLibLoop& loop, LinuxDictationWorldOptions options = {});
    ~LinuxDictationWorld();
    LinuxDictationWorld(const LinuxDictationWorld&) = delete;
    LinuxDictationWorld& operator=(const LinuxDictationWorld&) = delete;

    // Fails the test when a port is unavailable for want of what it needs
    // (a missing dependency is a failure, never a skip); otherwise starts the
    // coordinator and waits until it is connected and the engine's audio
    // settings are applied. Script live dictation before: the settings are
    // read here.
    [[nodiscard]] bool start();
    // Coordinator shutdown (with the client's disconnect), stand-in stopped.
    // True when each piece stopped by itself. Idempotent.
    bool teardown();

    // What is unavailable for want of what it needs, one line each.
    const std::vector<std::string>& missingCapabilities() const { return desktop.missingCapabilities(); }

    // Iterates the loop until `condition` holds or the wait limit passes;
    // returns its last value.
    bool pumpUntil(const std::function<bool()>& condition);
    // Pumps until the engine has received `count` requests matching
    // `pattern` (RequestPattern); returns the count-th.
    std::optional<StandInRequest> waitForRequest(std::string_view pattern, std::size_t count = 1);
    // The count-th dictation start and release.
    std::optional<StandInRequest> waitForStart(std::size_t count = 1) { return waitForRequest(kStart, count); }
    std::optional<StandInRequest> waitForRelease(std::size_t count = 1) { return waitForRequest(kRelease, count); }
    // The body of the count-th delivery report, once it has arrived.
    std::optional<nlohmann::json> waitForDeliveryReport(std::size_t count = 1);
    // Pumps until no operation is open.
    bool waitUntilIdle();

    // The latest operation started, and every one in order.
    std::optional<std::string> operationID() const;
    std::vector<std::string> operationIDs() const;
    std::vector<StandInRequest> engineRequests(std::string_view pattern) const;

    // Everything the coordinator and its collaborators logged, in order.
    std::vector<LogRecord> logLines() const { return log->records(); }
    // The messages that contain `text`.
    std::vector<std::string> logLinesContaining(std::string_view text) const;

private:
    PumpUntil pumper();
    void printLog() const;

    const LinuxDictationWorldOptions options_;
    GLibLoop& loop_;
    // The preferences' folder.
    TemporaryDirectory home_;
    // The coordinator's engine client, as the composition made it.
    std::shared_ptr<MurmoCoreClient> client_;
    bool tornDown_ = false;

public:
    // Declared in the order they are built; torn down by teardown() and then
    // in reverse.
    std::shared_ptr<RecordingLogSink> log = std::make_shared<RecordingLogSink>(LogLevel::debug);
    StandInEngine engine;
    StandInTranscriptScript transcripts{engine};
    // The chrome and the HUD's surface handed to the desktop's ports.
    SimDesktop simulated;
    LinuxDesktop desktop;
    // The ports the coordinator was composed on.
    DesktopPorts ports;
    std::shared_ptr<DesktopCoordinator> coordinator;
};

}  // namespace murmo::testing
