#pragma once

// Where one operation's microphone stream to the engine stands. It belongs to
// the operation it streams for (a shortcut operation or the dashboard's
// recording) and goes with it.
//
//   silent ──started──▶ live ──drain──▶ draining ──endSent──▶ awaiting end
//     ▲                  │                 │                       │
//     └──────────────────┴─────cancel──────┴──────acknowledged─────┘
//
// - live: the microphone runs and its chunks go to the engine;
// - draining: the microphone stopped, the chunks it already handed over
//   still go out, then the end;
// - awaiting end: the end went out and waits for the engine's
//   acknowledgement.
// A chunk or a failure counts only under the generation of the run it came
// from. Completions wait for the end of a stream that is ending and are
// handed back, in the order given, when the end is acknowledged or the
// stream cancelled. A pure record: the MicrophoneFeed drives the microphone and
// the engine.

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "runtime/Error.h"

namespace murmo {

class MicrophoneStream {
public:
    using EndCompletion = std::function<void(Status)>;

    // Silent to live under `generation`.
    void started(std::string generation);
    // A start that failed after started(): back to silent.
    void startFailed();

    // Live or draining: the microphone's chunks still go out.
    bool running() const;
    // Draining or awaiting end: a release waits for the end's acknowledgement.
    bool ending() const;
    bool awaitingEnd() const { return std::holds_alternative<AwaitingEnd>(phase_); }
    bool draining() const { return std::holds_alternative<Draining>(phase_); }
    bool silent() const { return std::holds_alternative<Silent>(phase_); }
    // True when a chunk or failure of `generation` belongs to this stream.
    bool carries(const std::string& generation) const;

    // Live to draining; false when it was not live.
    bool drain();
    // Waits with the end of an ending stream.
    void awaitEnd(EndCompletion completion);
    // Draining to awaiting end.
    void endSent();
    // Awaiting end to silent; the completions that waited.
    std::vector<EndCompletion> acknowledged();
    // Any phase to silent; the completions that waited.
    std::vector<EndCompletion> cancel();

private:
    struct Silent {};
    struct Live {
        std::string generation;
    };
    struct Draining {
        std::string generation;
        std::vector<EndCompletion> waiters;
    };
    struct AwaitingEnd {
        std::vector<EndCompletion> waiters;
    };

    std::variant<Silent, Live, Draining, AwaitingEnd> phase_;
};

}  // namespace murmo
