#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "delivery/CaptureFailure.h"
#include "delivery/DeliveryFailure.h"
#include "delivery/FailureText.h"
#include "delivery/InsertionCheck.h"
#include "platform/Accessibility.h"
#include "runtime/Clock.h"

namespace murmo {

// How text reached its target; the raw values go verbatim into the delivery
// report to the engine.
enum class TextDeliveryMethod { keyboard, internalEditor, accessibility, clipboardPaste };

std::string_view rawValue(TextDeliveryMethod method);
// Exactly the four raw values are accepted.
std::optional<TextDeliveryMethod> textDeliveryMethodFromRawValue(std::string_view raw);

enum class DeliveryUserFacingStatus { success, failure };

struct DeliveryInserted {
    TextDeliveryMethod method = TextDeliveryMethod::clipboardPaste;
    bool verified = false;
    Duration elapsed{};
    // What the last look at the target found: `notInserted` is an
    // unverified insertion the user should check, not merely one that could
    // not be observed.
    InsertionCheck check = InsertionCheck::unobservable;
    bool operator==(const DeliveryInserted&) const = default;
};

// Declared with the paster; only its name is needed here.
enum class ClipboardPreparationFailure;

// A clipboard that could not be prepared for a paste; no cause when the
// paster named none.
struct ClipboardUnprepared {
    std::optional<ClipboardPreparationFailure> cause{};
    bool operator==(const ClipboardUnprepared&) const = default;
};

// Why a text was never handed to a target, decided around a delivery rather
// than inside one.
enum class HandoffFailure : std::uint8_t {
    // A delivery runs and another already waits.
    deliveryQueueFull,
    // The live writer stopped before the final text was complete.
    liveDictationPaused,
    // The application's own editor was no longer in front.
    internalHostChanged,
    // The application's own editor refused the text.
    internalTargetChanged,
    // Neither a captured target nor a capture failure was recorded.
    noTargetSnapshot,
};

// Why a delivery failed, as a type; its words are made only where the engine
// report, the log and the copy offer are written.
using DeliveryFailureReason = std::variant<CaptureFailure, DeliveryFailure, ClipboardUnprepared, HandoffFailure>;

// The report of a failure: code, sentence and outcome from the row of its
// type. Capture and delivery failures keep their own tables.
FailureText failureText(const DeliveryFailureReason& reason);
// Every failure a delivery can end with, each once.
std::vector<DeliveryFailureReason> allDeliveryFailureReasons();

struct DeliveryFailed {
    DeliveryFailureReason reason{};
    Duration elapsed{};
    bool operator==(const DeliveryFailed&) const = default;

    FailureText text() const { return failureText(reason); }
};

// The one outcome of a delivery request. Elapsed times count from the moment
// the request was made.
class DeliveryResult {
public:
    static DeliveryResult inserted(TextDeliveryMethod method, bool verified, Duration elapsed);
    // A paste whose look at the target found `check`; verified exactly when
    // the text was seen.
    static DeliveryResult pasted(InsertionCheck check, Duration elapsed);
    static DeliveryResult failed(DeliveryFailureReason reason, Duration elapsed);
    // The failure an engine report names by outcome and code, for reading a
    // report back; the sentence picks between rows that share both. Throws
    // std::invalid_argument for a pair no row reports.
    static DeliveryResult failed(std::string_view outcome, std::string_view reasonCode, std::string_view message,
                                 Duration elapsed);

    bool isInserted() const { return std::holds_alternative<DeliveryInserted>(value_); }
    const DeliveryInserted* insertion() const { return std::get_if<DeliveryInserted>(&value_); }
    const DeliveryFailed* failure() const { return std::get_if<DeliveryFailed>(&value_); }
    Duration elapsed() const;
    // An unverified insertion still counts as a success.
    DeliveryUserFacingStatus userFacingStatus() const;

    bool operator==(const DeliveryResult&) const = default;

private:
    explicit DeliveryResult(std::variant<DeliveryInserted, DeliveryFailed> value) : value_(std::move(value)) {}
    std::variant<DeliveryInserted, DeliveryFailed> value_;
};

// What a read-back after an insertion shows, from the insertion range before
// the write, the one expected after it and the one observed.
enum class AXInsertionObservation { verified, unchanged, ambiguous };

AXInsertionObservation classifyInsertion(const AXTextRange& original, const AXTextRange& expected,
                                         const std::optional<AXTextRange>& observed);

}  // namespace murmo
