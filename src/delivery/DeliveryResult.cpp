#include "delivery/DeliveryResult.h"

#include <array>
#include <stdexcept>
#include <string>
#include <utility>

#include "delivery/ClipboardPaster.h"

namespace murmo {

namespace {

constexpr std::array<std::pair<TextDeliveryMethod, std::string_view>, 4> kRawValues{{
    {TextDeliveryMethod::keyboard, "unicode_event"},
    {TextDeliveryMethod::internalEditor, "internal_editor"},
    {TextDeliveryMethod::accessibility, "accessibility"},
    {TextDeliveryMethod::clipboardPaste, "clipboard_paste"},
}};

constexpr std::array<FailureText, 5> kHandoffTexts{{
    {"delivery_queue_full", "Another insertion is already waiting.", "delivery_busy"},
    {"live_dictation_paused", "Live writing paused. Review the completed transcript before copying.", "target_changed"},
    {"internal_host_changed", "The internal editor is no longer active.", "target_changed"},
    {"internal_target_changed", "The internal editor target changed.", "target_changed"},
    {"no_target_snapshot", "No editable text field was available.", "no_editable_target"},
}};

constexpr std::string_view kUnsafeClipboard = "Dorvex could not safely prepare the clipboard or paste command.";

// Event access refused is a permission failure; every other cause (or none
// known) says the clipboard path is unsupported here, with the cause as its
// code.
FailureText clipboardText(const ClipboardUnprepared& failure) {
    if (!failure.cause) return {"clipboard_paste_unavailable", kUnsafeClipboard, "unsupported"};
    if (*failure.cause == ClipboardPreparationFailure::eventAccessDenied) {
        return {rawValue(*failure.cause), "macOS has not allowed this Dorvex app to send keyboard events.",
                "permission_denied"};
    }
    return {rawValue(*failure.cause), kUnsafeClipboard, "unsupported"};
}

template <typename Failure>
FailureText tableText(Failure failure) {
    return {reasonCode(failure), errorDescription(failure), deliveryOutcome(failure)};
}

template <typename Enum, std::size_t count>
void appendEach(std::vector<DeliveryFailureReason>& reasons) {
    for (std::size_t index = 0; index < count; ++index) reasons.emplace_back(static_cast<Enum>(index));
}

}  // namespace

FailureText failureText(const DeliveryFailureReason& reason) {
    struct Visitor {
        FailureText operator()(CaptureFailure failure) const { return tableText(failure); }
        FailureText operator()(DeliveryFailure failure) const { return tableText(failure); }
        FailureText operator()(const ClipboardUnprepared& failure) const { return clipboardText(failure); }
        FailureText operator()(HandoffFailure failure) const {
            return kHandoffTexts.at(static_cast<std::size_t>(failure));
        }
    };
    return std::visit(Visitor{}, reason);
}

std::vector<DeliveryFailureReason> allDeliveryFailureReasons() {
    std::vector<DeliveryFailureReason> reasons;
    appendEach<CaptureFailure, kCaptureFailureCount>(reasons);
    appendEach<DeliveryFailure, kDeliveryFailureCount>(reasons);
    reasons.emplace_back(ClipboardUnprepared{});
    for (auto cause : {ClipboardPreparationFailure::emptyText, ClipboardPreparationFailure::eventAccessDenied,
                       ClipboardPreparationFailure::snapshotUnavailable, ClipboardPreparationFailure::writeFailed,
                       ClipboardPreparationFailure::postCommandRejected}) {
        reasons.emplace_back(ClipboardUnprepared{cause});
    }
    appendEach<HandoffFailure, kHandoffTexts.size()>(reasons);
    return reasons;
}

std::string_view rawValue(TextDeliveryMethod method) {
    for (const auto& [candidate, raw] : kRawValues) {
        if (candidate == method) return raw;
    }
    return {};
}

std::optional<TextDeliveryMethod> textDeliveryMethodFromRawValue(std::string_view raw) {
    for (const auto& [method, candidate] : kRawValues) {
        if (candidate == raw) return method;
    }
    return std::nullopt;
}

DeliveryResult DeliveryResult::inserted(TextDeliveryMethod method, bool verified, Duration elapsed) {
    return DeliveryResult(
        DeliveryInserted{.method = method,
                         .verified = verified,
                         .elapsed = elapsed,
                         .check = verified ? InsertionCheck::inserted : InsertionCheck::unobservable});
}

DeliveryResult DeliveryResult::pasted(InsertionCheck check, Duration elapsed) {
    return DeliveryResult(DeliveryInserted{.method = TextDeliveryMethod::clipboardPaste,
                                           .verified = check == InsertionCheck::inserted,
                                           .elapsed = elapsed,
                                           .check = check});
}

DeliveryResult DeliveryResult::failed(DeliveryFailureReason reason, Duration elapsed) {
    return DeliveryResult(DeliveryFailed{std::move(reason), elapsed});
}

DeliveryResult DeliveryResult::failed(std::string_view outcome, std::string_view reasonCode, std::string_view message,
                                      Duration elapsed) {
    std::optional<DeliveryFailureReason> named;
    for (auto& reason : allDeliveryFailureReasons()) {
        const auto text = failureText(reason);
        if (text.deliveryOutcome != outcome || text.reasonCode != reasonCode) continue;
        if (!named || text.errorDescription == message) named = std::move(reason);
    }
    if (!named) throw std::invalid_argument("no delivery failure is reported as " + std::string(reasonCode));
    return failed(std::move(*named), elapsed);
}

Duration DeliveryResult::elapsed() const {
    return std::visit([](const auto& value) { return value.elapsed; }, value_);
}

DeliveryUserFacingStatus DeliveryResult::userFacingStatus() const {
    return isInserted() ? DeliveryUserFacingStatus::success : DeliveryUserFacingStatus::failure;
}

AXInsertionObservation classifyInsertion(const AXTextRange& original, const AXTextRange& expected,
                                         const std::optional<AXTextRange>& observed) {
    if (!observed) return AXInsertionObservation::ambiguous;
    if (*observed == expected) return AXInsertionObservation::verified;
    if (*observed == original) return AXInsertionObservation::unchanged;
    return AXInsertionObservation::ambiguous;
}

}  // namespace murmo
