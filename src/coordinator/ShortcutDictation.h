#pragma once

// The dictation of a shortcut operation: where its text is to land and how it
// gets there. The delivery target moves through these phases:
//
//   none ──────▶ capturing ──▶ captured
//     │              │      ╲
//     │              ▼       ╲──▶ capture failed ──▶ retrying for the final
//     └──────────▶ captured         (one short retry for an element that was
//                                     only not ready, holding the final text)
//
// "none" is the application's own editor or a target not taken yet; the
// release retakes the target from none, through "release capturing": the
// release's reservation runs on the loop's next turn, behind the microphone
// stream's end, and a final text that comes before it ends waits there for
// its result. Its transcript, apart from the
// target, moves once from awaiting the final text to the final text received,
// which keeps the instant it first arrived. A capture in flight is cancelled when
// its phase ends or the dictation goes away. The dictation does not act: its
// operation's run does the captures and the delivery.

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "coordinator/FocusCaptureTask.h"
#include "delivery/CaptureFailure.h"
#include "delivery/FocusTargetSnapshot.h"
#include "delivery/LiveDictationWriter.h"
#include "runtime/Clock.h"

namespace murmo {

struct ShortcutDictation {
    struct NoTarget {};
    struct Capturing {
        FocusHostPin pin;
        FocusCaptureTask task;
    };
    struct ReleaseCapturing {
        // The first final text that came before the capture ended.
        std::optional<std::string> pendingFinalText;
    };
    struct Captured {
        FocusTargetSnapshot snapshot;
    };
    struct CaptureFailed {
        CaptureFailure failure;
        // The application the focus was in, when one was found: a paste may
        // still go to its current focus.
        std::optional<FocusHostPin> host;
        // The short retry at the final text was already spent.
        bool retried = false;
    };
    struct RetryingForFinal {
        FocusHostPin pin;
        FocusCaptureTask task;
        // Delivered once the retry ends, whatever it finds.
        std::string finalText;
    };
    using Target = std::variant<NoTarget, Capturing, ReleaseCapturing, Captured, CaptureFailed, RetryingForFinal>;

    struct AwaitingFinal {};
    struct FinalReceived {
        // When the final text first reached the coordinator.
        MonotonicTime at;
    };
    using Transcript = std::variant<AwaitingFinal, FinalReceived>;

    explicit ShortcutDictation(std::string targetID) : targetID(std::move(targetID)) {}

    // The delivery's id, given at the press.
    std::string targetID;
    // The text goes to the application's own editor.
    bool internalDictation = false;
    Target target;
    // Types the words as they come, when live dictation is on.
    std::shared_ptr<LiveDictationWriter> liveWriter;
    Transcript transcript;
    // The log has said that characters were removed from its texts.
    bool removedCharactersLogged = false;

    // A capture in flight (any kind).
    bool capturing() const;
    // When the final text first reached the coordinator; nothing before.
    std::optional<MonotonicTime> finalReceivedAt() const;
    // The final text is held for the retry's or the release capture's end.
    bool holdsFinalText() const;
    const FocusTargetSnapshot* capturedTarget() const;
    const CaptureFailed* captureFailure() const;
    // The application pinned for the capture in flight or the failed one.
    std::optional<FocusHostPin> capturePin() const;
    // Cancels a capture in flight and forgets the target.
    void forgetTarget() { target = NoTarget{}; }
    // The capture in flight ended by itself: nothing to cancel any more.
    void captureEnded();
};

}  // namespace murmo
