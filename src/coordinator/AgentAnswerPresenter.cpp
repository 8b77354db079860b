#include "coordinator/AgentAnswerPresenter.h"

#include "coordinator/CoordinatorFailureText.h"
#include "runtime/Unicode.h"

namespace murmo {

AgentAnswerPresenter::AgentAnswerPresenter(const Logger& log, MurmoCoreClient& client, HUDController& hud,
                                           AgentSpeechController& speech, const AgentPreferences& preferences,
                                           Strings strings)
    : log_(log), client_(client), hud_(hud), speech_(speech), preferences_(preferences), strings_(std::move(strings)) {}

void AgentAnswerPresenter::present(const AgentTerminalPayload& payload, const std::string& operationID) {
    const auto localized = strings_();
    if (showsText(payload.responseMode)) {
        std::weak_ptr<AgentAnswerPresenter> weak = weak_from_this();
        HUDController::Callback onConfirm;
        HUDController::Callback onCancel;
        if (payload.requiresConfirmation) {
            onConfirm = [weak, operationID, token = payload.confirmationToken] {
                if (auto self = weak.lock()) self->confirm(operationID, token);
            };
            onCancel = [weak, operationID] {
                if (auto self = weak.lock()) self->client_.cancelAgentOperation(operationID);
            };
        }
        hud_.showAgentAnswer(payload.displayText, payload.confirmationLabel, localized.confirm(), localized.cancel(),
                             std::move(onConfirm), std::move(onCancel));
    }
    if (speaks(payload.responseMode)) {
        const auto language = payload.language.value_or(std::string(rawValue(localized.language())));
        speech_.speak(payload.spokenText, language, preferences_.ttsVoice, preferences_.ttsRate);
    }
}

void AgentAnswerPresenter::showMessage(const std::string& text) {
    const auto trimmed = unicode::trimWhitespaceAndNewlines(text);
    if (trimmed.empty()) {
        hud_.hideAgentAnswer(false);
        return;
    }
    hud_.showAgentAnswer(trimmed, "", "", "", {}, {});
}

void AgentAnswerPresenter::presentFollowUp(const JSONValue::Object& answer, const std::string& operationID) {
    auto payload = AgentTerminalPayload::parse(answer, preferences_.responseMode, std::nullopt);
    if (!payload) {
        const auto code = std::string(reasonCode(payload.error()));
        log_.error("Agent answer rejected reason={} operation={}", logPublic(code), logHashed(operationID));
        showMessage(localizedAgentFailure(code, std::nullopt, strings_()));
        return;
    }
    present(*payload, operationID);
}

void AgentAnswerPresenter::confirm(const std::string& operationID, const std::string& token) {
    std::weak_ptr<AgentAnswerPresenter> weak = weak_from_this();
    client_.confirmAgentOperation(operationID, token, [weak, operationID](Result<JSONValue::Object> reply) {
        auto self = weak.lock();
        if (!self) return;
        if (!reply) {
            self->log_.error("Agent confirmation detail={}", logPrivate(reply.error().message));
            self->showMessage(self->strings_().agentCouldNotComplete());
            return;
        }
        self->presentFollowUp(*reply, operationID);
    });
}

}  // namespace murmo
