#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "StandInEngine.h"
#include "StandInTranscriptScript.h"
#include "runtime/Clock.h"
#include "runtime/Error.h"

namespace murmo {

// How the murmo-stand-in-engine program misbehaves for the supervisor's
// tests, and what it "hears". Read from a JSON file named by "--scenario" before "serve", or by
// the variable "MURMO_STAND_IN_SCENARIO" (the supervisor launches the program
// with a fixed command line, so tests reach it through the environment).
//
// {
//   "record_path": "/tmp/run/record.json",   argv, cwd, environment, pid, group
//   "ready_after_ms": 300,                   health says not ready until then
//   "health": {"status": 200, "body": "{}"}, replaces the health reply
//   "exit": {"code": 3, "after_ms": 100, "after_ready": true},
//   "ignore_sigterm": true,
//   "group_child": true,                     a child in the engine's group
//   "escaped_child": true,                   a child in a group of its own
//   "child_lifetime_ms": 30000,              children end by themselves then
//   "output": {"when": "start" | "exit", "stdout": ["line"], "stderr": [],
//              "stdout_tail": "last line without newline", "stderr_tail": ""},
//   "live_dictation": true,                  the settings ask for it
//   "live_commits": ["Hello", "Hello world"], after each dictation start
//   "final_text": "Hello world.",            each dictation's transcript
//   "final_delivery": "final_event",         or "release_reply" (the default)
//   "agent_answer": {"text": "Sunny.", "speak": true},  the assistant answers
//   "fail": {"operation": "agent_start", "status": 503, "body": {}},
//   "crash_after_dictations": 2              SIGKILL at that dictation's release
//   "delivery_reports_path": "/tmp/run/reports.jsonl"  each delivery report's
//                                            body, one line each, as it came
//   "release_after_file": "/tmp/run/go"      a release waits for this file
// }
// The dictation keys make the program speak for a user: a run of the
// application against it dictates these words, typed live where asked.
// "final_delivery": "release_reply" puts "final_text" in the release reply
// and "agent_answer" in the assistant's; "final_event" pushes a
// "dictation.final" or "agent.answer" event of the operation instead.
// "agent_answer" turns the assistant on in the settings, on its own shortcut
// ⌥Space (Alt+Space); "speak": true has the answer spoken as well as shown.
// "fail" answers every request of one call with an engine error: "operation"
// is "dictation_start", "dictation_release", "agent_start" or
// "agent_release"; "status" 400-599, 500 when left out; "body" an object, a
// "detail" when left out. "crash_after_dictations": N kills the program when
// the release of its Nth dictation arrives (after that dictation's start was
// answered, before its release is), or of a later one if that one was never
// released. "release_after_file" holds every dictation's release (and so its
// final text) until that file exists, at most kReleaseFileWait: a test
// that must act between the release and the text creates it once it has.
struct StandInScenario {
    struct Exit {
        int code = 0;
        Duration after{};
        // Counts from the first ready health reply instead of from start.
        bool afterReady = false;
    };

    enum class OutputTime { start, exit };

    // An engine error scripted for one call of an operation.
    struct Failure {
        StandInStep step = StandInStep::dictationRelease;
        StandInReply reply;
    };

    struct Output {
        OutputTime when = OutputTime::start;
        std::vector<std::string> stdoutLines;
        std::vector<std::string> stderrLines;
        std::string stdoutTail;
        std::string stderrTail;
    };

    static constexpr std::string_view kScenarioVariable = "MURMO_STAND_IN_SCENARIO";
    static constexpr std::chrono::seconds kReleaseFileWait{60};

    std::optional<std::filesystem::path> recordPath;
    // Where the delivery reports received are appended, one body a line.
    std::optional<std::filesystem::path> deliveryReportsPath;
    Duration readyAfter{};
    std::optional<StandInReply> health;
    std::optional<Exit> exit;
    bool ignoreSigterm = false;
    bool groupChild = false;
    bool escapedChild = false;
    Duration childLifetime = std::chrono::seconds(30);
    Output output;
    // The settings report live dictation on (and the fast mode it needs).
    bool liveDictation = false;
    // Pushed in order, as "dictation.live_commit" events of the operation
    // (each the whole transcript so far), when a dictation's start arrives.
    std::vector<std::string> liveCommits;
    // Every dictation's transcript.
    std::optional<std::string> finalText;
    // How the final text and the agent answer reach the application.
    TranscriptDelivery finalDelivery = TranscriptDelivery::releaseReply;
    std::optional<StandInAgentAnswer> agentAnswer;
    std::optional<Failure> failure;
    // The dictation at whose release the program crashes, counted from 1.
    std::optional<std::size_t> crashAfterDictations;
    // Releases are answered once this file exists.
    std::optional<std::filesystem::path> releaseAfterFile;

    static Result<StandInScenario> parse(std::string_view text);
    static Result<StandInScenario> load(const std::filesystem::path& path);

    // Scripts the dictation and assistant keys' answers on `engine`, which
    // keeps them (and a reference to itself) in its handlers; without such
    // keys nothing changes. Paths they do not concern keep their built-in
    // answers. `crash` runs on the engine's I/O thread when the release that
    // "crash_after_dictations" names arrives, before it is answered; the
    // program kills itself there.
    void scriptDictation(StandInEngine& engine, std::function<void()> crash) const;
};

}  // namespace murmo
