#pragma once

// One operation started by a held shortcut, from the key press until its
// run (which holds its id) ends it: what every such operation has (the press
// time, the microphone stream, the one terminal request with its retry), the
// phase of its life and what it is for:
//
//   held ──release, by the user or the engine's own finalisation──▶ released
//                                                  (release time + watchdog)
//
//   pending start ──focus is editable, or the release──▶ dictation
//        │
//        └──────────nothing editable in focus──────────▶ assistant operation
//
// The failure to show once a cancel is confirmed travels with the terminal
// request's cancel intent (TerminalRequestMachine). The release arms the
// processing watchdog that bounds the wait for the result; both exist from
// that instant on, so they live in the released phase. A press on the
// dictation shortcut under the "no editable" or "both" policies starts
// pending while the focus capture runs: a dictation in all but name, whose
// capture decides. Every timer and capture it owns ends with it.

#include <optional>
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

    // The key is still down: the recording goes on and nothing bounds it.
    struct Held {};
    // The recording is complete; the result is awaited.
    struct Released {
        // The release, by the user or the engine's own finalisation.
        MonotonicTime at;
        // The bound on the wait for the result, fixed when the watchdog was
        // first armed; a later arming only restarts the timer towards it.
        MonotonicTime watchdogDeadline;
        Timer watchdog;
    };
    using Phase = std::variant<Held, Released>;

    ShortcutOperation(MonotonicTime pressedAt, Purpose purpose) : pressedAt(pressedAt), purpose(std::move(purpose)) {}

    // The key press as the router saw it.
    MonotonicTime pressedAt;
    // When the microphone was asked to start: the recording's length runs
    // from here.
    MonotonicTime recordingStartedAt{};
    Phase phase;
    Purpose purpose;
    MicrophoneStream stream;
    TerminalRequestMachine terminal;
    // The next attempt of a failed terminal request.
    Timer terminalRetry;
    // The runtime pause a pause during the operation asked for.
    bool pauseAfterCancellation = false;

    ShortcutOperationMode mode() const;
    Released* released() { return std::get_if<Released>(&phase); }
    const Released* released() const { return std::get_if<Released>(&phase); }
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
