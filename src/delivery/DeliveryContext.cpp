#include "delivery/DeliveryContext.h"

#include "delivery/TextInsertionVerification.h"
#include "runtime/Unicode.h"

namespace murmo {

Duration DeliveryContext::elapsed(const DeliveryServices& services) const {
    return services.capture.now() - run.startedAt;
}

void DeliveryContext::fail(const DeliveryServices& services, const DeliveryFailureReason& reason) const {
    run.complete(DeliveryResult::failed(reason, elapsed(services)));
}

void DeliveryContext::inserted(const DeliveryServices& services, TextDeliveryMethod method, bool verified) const {
    run.complete(DeliveryResult::inserted(method, verified, elapsed(services)));
}

bool DeliveryContext::refusedEmptyText(std::string_view text) const {
    if (!text.empty()) return false;
    if (auto locked = services.lock()) {
        fail(*locked, ClipboardUnprepared{ClipboardPreparationFailure::emptyText});
    }
    return true;
}

std::function<void(ClipboardPasteOutcome)> DeliveryContext::pasteCompletion() const {
    return [services = services, run = run](const ClipboardPasteOutcome& outcome) {
        auto locked = services.lock();
        if (!locked) return;
        // The report is verified exactly when the check saw the text.
        run.complete(DeliveryResult::pasted(outcome.check, locked->capture.now() - run.startedAt));
    };
}

std::function<void(MonotonicTime)> DeliveryContext::pasteDispatch(
    std::shared_ptr<const InsertionEvidence> evidence) const {
    return [dispatched = onCommandDispatched, evidence = std::move(evidence)](MonotonicTime at) {
        if (dispatched) dispatched(PasteDispatch{.at = at, .readable = evidence->readable()});
    };
}

bool InsertionEvidence::readable() const {
    return TextInsertionVerification::canShowAbsence(expectedValue, valueBefore);
}

std::function<InsertionCheck()> observedOnce(std::weak_ptr<DeliveryServices> services,
                                             std::shared_ptr<InsertionEvidence> evidence,
                                             std::function<InsertionCheck(FocusCapture&)> look) {
    return [services = std::move(services), evidence = std::move(evidence), look = std::move(look)] {
        if (evidence->observed) return InsertionCheck::inserted;
        auto locked = services.lock();
        if (!locked) return InsertionCheck::unobservable;
        const auto check = look(locked->capture);
        evidence->observed = check == InsertionCheck::inserted;
        return check;
    };
}

std::int64_t utf16Count(std::string_view text) {
    return static_cast<std::int64_t>(unicode::utf16Length(text).value_or(text.size()));
}

bool rangeIsUsable(const AXTextRange& range, std::string_view text) {
    std::int64_t end = 0;
    return range.location >= 0 && range.length >= 0 && !__builtin_add_overflow(range.location, utf16Count(text), &end);
}

std::optional<std::string> boundedValue(FocusCapture& capture, const AXElement& element,
                                        FocusCapture::Deadline deadline, AXMessagingTimeout timeout) {
    return TextInsertionVerification::boundedValue(capture.stringAttribute(element, axattr::value, deadline, timeout));
}

}  // namespace murmo
