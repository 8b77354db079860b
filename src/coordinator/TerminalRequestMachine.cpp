#include "coordinator/TerminalRequestMachine.h"

namespace murmo {

TerminalRequestMachine::RequestOutcome TerminalRequestMachine::request(TerminalIntent intent) {
    if (intent == TerminalIntent::release) {
        if (!std::holds_alternative<Undecided>(intent_)) return RequestOutcome::unchanged;
        intent_ = Releasing{};
        return RequestOutcome::released;
    }
    // A second cancel keeps the first one's attempts and its failure.
    if (cancelling()) return RequestOutcome::cancelled;
    if (releasing()) {
        sent_ = false;
        attempt_ = 0;
    }
    intent_ = Cancelling{};
    return RequestOutcome::cancelled;
}

TerminalRequestMachine::RequestOutcome TerminalRequestMachine::cancelForFailure(std::string message) {
    const auto outcome = request(TerminalIntent::cancel);
    std::get<Cancelling>(intent_).failureMessage = std::move(message);
    return outcome;
}

std::optional<TerminalIntent> TerminalRequestMachine::intent() const {
    if (releasing()) return TerminalIntent::release;
    if (cancelling()) return TerminalIntent::cancel;
    return std::nullopt;
}

const std::string* TerminalRequestMachine::cancelFailure() const {
    const auto* cancel = std::get_if<Cancelling>(&intent_);
    return cancel && cancel->failureMessage ? &*cancel->failureMessage : nullptr;
}

bool TerminalRequestMachine::releaseMayGo(SendConditions conditions) const {
    // The engine's own finalisation already released the operation; a
    // failure of the release that was in flight then must not send another.
    return !serverFinalizationObserved_ && !conditions.agentResolutionPending && !conditions.audioEndPending;
}

std::optional<TerminalIntent> TerminalRequestMachine::takeSend(SendConditions conditions) {
    if (sent_ || std::holds_alternative<Undecided>(intent_)) return std::nullopt;
    if (releasing() && !releaseMayGo(conditions)) return std::nullopt;
    sent_ = true;
    ++attempt_;
    return intent();
}

TerminalRequestMachine::FailureAction TerminalRequestMachine::failed() {
    sent_ = false;
    if (attempt_ < kAttemptsPerSeries) return RetryAfter{attempt_ * kRetryStep};
    attempt_ = 0;
    if (releasing()) {
        intent_ = Cancelling{};
        return ReleaseAbandoned{};
    }
    return CancelSeriesExhausted{kCancelSeriesPause};
}

bool TerminalRequestMachine::serverFinalized() {
    const bool releasesNow = std::holds_alternative<Undecided>(intent_);
    if (releasesNow) intent_ = Releasing{};
    serverFinalizationObserved_ = true;
    sent_ = true;
    return releasesNow;
}

}  // namespace murmo
