// The operation as a whole: its making, its one end, what the user meets at
// a failure, and its timing lines.

#include "coordinator/ShortcutOperationRun.h"

#include "coordinator/AgentAnswerPresenter.h"

namespace murmo {

namespace {

// Milliseconds since `reference`, or -1 when there is none yet or it lies
// after `at`.
double millisecondsSince(const std::optional<MonotonicTime>& reference, MonotonicTime at) {
    if (!reference || *reference > at) return -1;
    return toMilliseconds(at - *reference);
}

}  // namespace

std::shared_ptr<ShortcutOperationRun> ShortcutOperationRun::create(OperationContext& context, ShortcutPurpose purpose,
                                                                   MonotonicTime pressTime) {
    auto operationID = context.ids.uuid();
    auto targetID = context.ids.uuid();
    context.focusCapture.reset();
    ShortcutOperation::Purpose initial = AgentOperation{};
    if (purpose == ShortcutPurpose::dictation) initial = ShortcutDictation(std::move(targetID));
    return std::make_shared<ShortcutOperationRun>(Passkey(), context, std::move(operationID), pressTime,
                                                  std::move(initial));
}

ShortcutOperationRun::ShortcutOperationRun(Passkey, OperationContext& context, std::string operationID,
                                           MonotonicTime pressTime, ShortcutOperation::Purpose purpose)
    : context_(context), operationID_(std::move(operationID)) {
    operation_.emplace(pressTime, std::move(purpose));
}

void ShortcutOperationRun::end() {
    if (ended()) return;
    auto* dictation = operation_->dictation();
    if (dictation && dictation->liveWriter) dictation->liveWriter->stop();
    context_.focusCapture.reset();
    if (dictation && dictation->internalDictation && context_.internalDictation.cancel) {
        context_.internalDictation.cancel(operationID_);
    }
    if (!operation_->stream.silent()) cancelMicrophone();
    // Its capture in flight is cancelled before the operation goes.
    if (dictation) dictation->forgetTarget();
    operation_.reset();
    context_.ended(*this);
}

void ShortcutOperationRun::fail(const std::string& message) {
    if (ended()) return;
    const auto failedMode = mode();
    const bool pauseAfterCancellation = std::exchange(operation_->pauseAfterCancellation, false);
    end();
    context_.sound.finish(operationID_, DictationFeedbackTerminalOutcome::error);
    context_.log.error("Operation error purpose={} detail={}", logPublic(rawValue(failedMode)), logPrivate(message));
    if (!context_.hud.isShuttingDown()) context_.hud.showError();
    if (pauseAfterCancellation) context_.client.pauseRuntime();
}

void ShortcutOperationRun::finishSound(DictationFeedbackTerminalOutcome outcome) {
    if (!ended()) context_.sound.finish(operationID_, outcome);
}

void ShortcutOperationRun::showOperationFailure(const std::string& message, Mode failedMode) {
    if (context_.hud.isShuttingDown()) return;
    if (failedMode == Mode::agent) {
        context_.agentAnswers.showMessage(message);
    } else {
        context_.hud.showError();
    }
}

ShortcutOperationRun::Mode ShortcutOperationRun::mode() const {
    return operation_ ? operation_->mode() : Mode::dictation;
}

HUDOperationPurpose ShortcutOperationRun::hudPurpose() const {
    return operation_ && operation_->isAgent() ? HUDOperationPurpose::agent : HUDOperationPurpose::dictation;
}

void ShortcutOperationRun::logNativeTiming(std::string_view stage, MonotonicTime at,
                                           std::optional<MonotonicTime> sourceTime) const {
    const auto* released = operation_ ? operation_->released() : nullptr;
    writeNativeTiming(stage, at, sourceTime, released ? std::optional(released->at) : std::nullopt);
}

void ShortcutOperationRun::logReleaseTiming(std::string_view stage, MonotonicTime releasedAt,
                                            std::optional<MonotonicTime> sourceTime) const {
    writeNativeTiming(stage, releasedAt, sourceTime, operation_ ? std::optional(releasedAt) : std::nullopt);
}

void ShortcutOperationRun::writeNativeTiming(std::string_view stage, MonotonicTime at,
                                             std::optional<MonotonicTime> sourceTime,
                                             std::optional<MonotonicTime> releasedAt) const {
    const auto* dictation = operation_ ? operation_->dictation() : nullptr;
    context_.log.notice(
        "Native timing purpose={} stage={} operation={} monotonic_ns={} source_monotonic_ns={} since_fn_ms={} "
        "since_release_ms={} since_final_ms={}",
        logPublic(rawValue(mode())), logPublic(stage), logHashed(operationID_), logPublic(toUptimeNanoseconds(at)),
        logPublic(sourceTime ? toUptimeNanoseconds(*sourceTime) : 0),
        logPublic(millisecondsSince(operation_ ? std::optional(operation_->pressedAt) : std::nullopt, at)),
        logPublic(millisecondsSince(releasedAt, at)),
        logPublic(millisecondsSince(dictation ? dictation->finalReceivedAt() : std::nullopt, at)));
}

}  // namespace murmo
