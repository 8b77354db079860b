#pragma once

// One operation started by a held shortcut, from the key press until the
// coordinator clears it: what every such operation has (its id, the press
// and release times, the microphone stream, the one terminal request with its
// retry, the processing watchdog, the failure to show once the cancel is
// confirmed) and what it is for:
//
//   pending start ──focus is editable, or the release──▶ dictation
//        │
//        └──────────nothing editable in focus──────────▶ assistant operation
//
// A press on the dictation shortcut under the "no editable" or "both"
// policies starts pending while the focus capture runs: a dictation in all
// but name, whose capture decides. Every timer and capture it owns ends with
// it.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "coordinator/AgentOperation.h"
#include "coordinator/MicrophoneStream.h"
#include "coordinator/ShortcutDictation.h"
#include "coordinator/TerminalRequestMachine.h"
#include "runtime/Clock.h"
#include "runtime/LoopHandle.h"

namespace murmo {

enum class ShortcutOperationMode { dictation, agent, pending };

// "dictation", "agent" or "pending": the purpose written to the log.
std::string_view rawValue(ShortcutOperationMode mode);

// A press whose purpose the focus capture decides; until then a dictation.
struct PendingStart {
    ShortcutDictation dictation;
};

struct ShortcutOperation {
    using Purpose = std::variant<PendingStart, ShortcutDictation, AgentOperation>;

    // The bound on the wait after the release; its deadline is fixed at the
    // first arming.
    struct ProcessingWatchdog {
        MonotonicTime deadline;
        Timer timer;
    };

    ShortcutOperation(std::string operationID, MonotonicTime pressedAt, Purpose purpose)
        : operationID(std::move(operationID)), pressedAt(pressedAt), purpose(std::move(purpose)) {}

    std::string operationID;
    // The key press as the router saw it.
    MonotonicTime pressedAt;
    // When the microphone was asked to start: the recording's length runs
    // from here.
    MonotonicTime recordingStartedAt{};
    // The release, by the user or the engine's own finalisation.
    std::optional<MonotonicTime> releasedAt;
    Purpose purpose;
    MicrophoneStream stream;
    TerminalRequestMachine terminal;
    // The next attempt of a failed terminal request.
    Timer terminalRetry;
    std::optional<ProcessingWatchdog> watchdog;
    // Shown when the cancel under way is confirmed.
    std::optional<std::string> pendingFailureMessage;
    // The runtime pause a pause during the operation asked for.
    bool pauseAfterCancellation = false;

    ShortcutOperationMode mode() const;
    bool isAgent() const { return std::holds_alternative<AgentOperation>(purpose); }
    bool isPending() const { return std::holds_alternative<PendingStart>(purpose); }
    // Where the text will land: a dictation's, or a pending start's.
    ShortcutDictation* dictation();
    const ShortcutDictation* dictation() const;
    AgentOperation* agent() { return std::get_if<AgentOperation>(&purpose); }
    // A pending start resolved as a dictation; false when not pending.
    bool resolveAsDictation();
    // A pending start resolved as an assistant operation that waits for the
    // engine to accept the switch; false when not pending.
    bool resolveAsAgent();
};

}  // namespace murmo
