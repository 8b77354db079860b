// How an assistant operation ends: with a checked answer shown and/or spoken,
// with a failure shown in the assistant's panel, or, when the release brought
// no answer, after a few lookups of the operation.

#include "coordinator/AgentAnswerPresenter.h"
#include "coordinator/CoreEventReading.h"
#include "coordinator/ShortcutOperationRun.h"
#include "runtime/Unicode.h"

namespace murmo {

namespace {

std::optional<std::string> trimmed(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    return unicode::trimWhitespaceAndNewlines(*value);
}

}  // namespace

AgentOperation* ShortcutOperationRun::awaitingAgent() {
    if (ended() || context_.delivered.contains(operationID_)) return nullptr;
    return operation_->agent();
}

void ShortcutOperationRun::handleAgentAnswer(const JSONValue::Object& answer) {
    auto* agent = awaitingAgent();
    if (!agent) return;
    std::optional<std::string_view> expectedQuestion;
    if (agent->recognizedQuestion) expectedQuestion = *agent->recognizedQuestion;
    auto payload = AgentTerminalPayload::parse(answer, context_.agent.responseMode, expectedQuestion);
    if (!payload) {
        const auto code = std::string(reasonCode(payload.error()));
        context_.log.error("Agent answer rejected reason={} operation={}", logPublic(code), logHashed(operationID_));
        // An unusable answer is never shown: only the failure's text is.
        failAgent(code, std::nullopt);
        return;
    }
    context_.agentAnswers.present(*payload, operationID_);

    context_.delivered.remember(operationID_);
    context_.log.notice("Agent answer delivered purpose=agent route={} response_mode={} operation={}",
                        logPublic(payload->route.value_or("local")), logPublic(rawValue(payload->responseMode)),
                        logHashed(operationID_));
    context_.sound.finish(operationID_, DictationFeedbackTerminalOutcome::inserted);
    if (!showsText(payload->responseMode)) context_.hud.hide();
    end();
}

void ShortcutOperationRun::failAgent(const std::optional<std::string>& reasonCode,
                                     const std::optional<std::string>& messageKey) {
    if (!awaitingAgent()) return;
    const auto reason = trimmed(reasonCode);
    const auto key = trimmed(messageKey);
    const auto message = localizedAgentFailure(reason, key, strings());
    const bool pauseAfterCancellation = std::exchange(operation_->pauseAfterCancellation, false);
    // No cancel goes out: the engine ended the operation itself, or its
    // answer was unusable.
    end();
    context_.sound.finish(operationID_, DictationFeedbackTerminalOutcome::error);
    context_.log.error("Agent error purpose=agent reason={} operation={}",
                       logPublic(reason.value_or(key.value_or("unknown"))), logHashed(operationID_));
    if (!context_.hud.isShuttingDown()) context_.agentAnswers.showMessage(message);
    if (pauseAfterCancellation) context_.client.pauseRuntime();
}

void ShortcutOperationRun::recoverAgentTerminalPayload(int attempt) {
    auto* agent = awaitingAgent();
    if (!agent || operation_->terminal.intent() != TerminalIntent::release) return;
    // The first lookup is scheduled once, however many replies ask for it.
    if (attempt == 0 && agent->lookupsBegun()) return;
    const Duration delay = attempt == 0 ? kFirstAgentLookupDelay : (attempt + 1) * kAgentLookupStep;
    agent->lookups = AgentOperation::LookingUp{context_.loop.after(
        delay, whileRunning([attempt](ShortcutOperationRun& run) {
            if (!run.awaitingAgent()) return;
            run.context_.client.fetchAgentOperation(
                run.operationID_,
                run.whileRunning([attempt](ShortcutOperationRun& replied, Result<JSONValue::Object> reply) {
                    if (replied.awaitingAgent()) replied.agentLookupReplied(reply, attempt);
                }));
        }))};
}

void ShortcutOperationRun::agentLookupReplied(const Result<JSONValue::Object>& reply, int attempt) {
    if (!reply) {
        context_.log.error("Agent typed recovery failed attempt={} detail={}", logPublic(attempt),
                           logPrivate(reply.error().message));
        if (attempt <= 1) recoverAgentTerminalPayload(attempt + 1);
        return;
    }
    const auto& object = *reply;
    if (objectMember(object, "answer")) {
        handleAgentAnswer(object);
        return;
    }
    const auto state = optionalStringMember(object, "state");
    if (state == "failed") {
        failAgent(optionalStringMember(object, "reason_code").value_or("agent_operation_failed"),
                  optionalStringMember(object, "message_key"));
    } else if (attempt < kLastAgentLookup) {
        recoverAgentTerminalPayload(attempt + 1);
    } else if (state == "succeeded" || state == "waiting_user") {
        failAgent("agent_empty_output", std::nullopt);
    }
    // Any other state at the last lookup leaves the operation to the
    // processing watchdog.
}

}  // namespace murmo
