#include "StandInRoutes.h"

#include <nlohmann/json.hpp>

#include <string_view>
#include <vector>

#include "StandInPage.h"
#include "StandInPathPattern.h"
#include "runtime/URL.h"

namespace murmo {

namespace {

using Json = nlohmann::json;

// Text that is not UTF-8 is replaced rather than thrown over.
std::string dumped(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

StandInReply json(const Json& body) { return StandInReply{200, dumped(body)}; }

StandInReply okReply() { return json(Json{{"ok", true}}); }

// The dashboard's page (StandInPage.h).
StandInReply workspacePage() {
    return StandInReply{200, std::string(standInDashboardPage()), "text/html; charset=utf-8"};
}

// The operation named by the body of a start request, or null.
Json operationFromBody(const StandInRequest& request) {
    if (auto operation = standInStartedOperation(request)) return *operation;
    return nullptr;
}

StandInReply command(std::string_view phase, Json operationID) {
    return json(Json{{"phase", phase}, {"operation_id", std::move(operationID)}});
}

bool matches(const std::vector<std::string>& segments, std::string_view pattern) {
    return StandInPathPattern(pattern).matches(segments);
}

Json agentShortcut() {
    return Json{{"kind", "chord"}, {"modifiers", Json::array({"option"})}, {"display", "⌥Space"}, {"key_code", 49}};
}

// `reply`'s JSON object body with `key` set to `value`; any other reply stays
// as it is.
StandInReply withBodyMember(StandInReply reply, std::string_view key, Json value) {
    if (reply.status != 200) return reply;
    auto body = Json::parse(reply.body, nullptr, false);
    if (!body.is_object()) return reply;
    body[key] = std::move(value);
    reply.body = dumped(body);
    return reply;
}

// Text that does not parse becomes an empty object.
Json parsedObject(std::string_view text) {
    auto value = Json::parse(text, nullptr, false);
    return value.is_object() ? value : Json::object();
}

Json settings(StandInSettingsChoice choice) {
    return Json{{"fast_mode_enabled", choice.liveDictation},
                {"live_dictation_enabled", choice.liveDictation},
                {"auto_inject", true},
                {"hotkey_enabled", true},
                {"native_shortcut", {{"kind", "fn"}, {"modifiers", Json::array()}, {"display", "Fn/Globe"}}},
                {"background_noise_reduction_enabled", false},
                {"audio_device", nullptr},
                {"audio_device_name", nullptr},
                {"background_noise_reduction", {{"available", false}}},
                {"agent_mode_enabled", choice.agentMode},
                {"agent_activation_policy", "dedicated"},
                {"agent_native_shortcut", choice.agentMode ? agentShortcut() : Json()},
                {"agent_response_mode", "text"},
                {"agent_tts_voice", nullptr},
                {"agent_tts_rate", 1.0}};
}

}  // namespace

std::string standInSettings(StandInSettingsChoice choice) { return dumped(settings(choice)); }

std::string standInDefaultSettings() { return standInSettings({}); }

std::optional<std::string> standInStartedOperation(const StandInRequest& request) {
    auto body = Json::parse(request.body, nullptr, false);
    if (!body.is_object()) return std::nullopt;
    auto operation = body.find("operation_id");
    if (operation == body.end() || !operation->is_string()) return std::nullopt;
    return operation->get<std::string>();
}

StandInEvent standInLiveCommit(std::string operationID, std::string_view text) {
    return StandInEvent{.type = "dictation.live_commit",
                        .dataJSON = dumped(Json{{"text", text}}),
                        .operationID = std::move(operationID)};
}

void pushLiveCommits(StandInEngine& engine, const StandInRequest& start, const std::vector<std::string>& texts) {
    auto operation = standInStartedOperation(start);
    if (!operation) return;
    for (const auto& text : texts) engine.pushEvent(standInLiveCommit(*operation, text));
}

StandInEvent standInFinalEvent(std::string operationID, std::string_view text) {
    return StandInEvent{
        .type = "dictation.final", .dataJSON = dumped(Json{{"text", text}}), .operationID = std::move(operationID)};
}

StandInReply withFinalText(StandInReply reply, std::string_view text) {
    return withBodyMember(std::move(reply), "final_text", text);
}

std::string standInAgentAnswer(std::string_view text, bool speak) {
    return dumped(Json{{"schema_version", 1}, {"answer", text}, {"response_mode", speak ? "both" : "text"}});
}

StandInEvent standInAgentAnswerEvent(std::string operationID, std::string_view answerJSON) {
    return StandInEvent{
        .type = "agent.answer", .dataJSON = std::string(answerJSON), .operationID = std::move(operationID)};
}

StandInReply withAgentAnswer(StandInReply reply, std::string_view answerJSON) {
    return withBodyMember(std::move(reply), "agent_answer", parsedObject(answerJSON));
}

std::optional<StandInReply> standInDefaultReply(const StandInRequest& request) {
    // Identifiers are matched as they were sent, still percent-encoded.
    const auto segments = URLPath::literal(request.path).segments();
    const auto& method = request.method;
    if (method == "GET" && matches(segments, "api/settings")) return StandInReply{200, standInDefaultSettings()};
    if (method == "GET" && matches(segments, "workspace")) return workspacePage();
    if (method == "GET" && matches(segments, "api/v1/agent/operations/*")) {
        return json(Json{{"operation_id", segments[4]}, {"phase", "processing"}});
    }
    if (method == "DELETE" && matches(segments, "api/v1/agent/operations/*")) return okReply();
    if (method != "POST") return std::nullopt;

    if (matches(segments, "api/v1/dictations") || matches(segments, "api/v1/agent/operations") ||
        matches(segments, "api/v1/agent/pending-operations")) {
        return command("recording", operationFromBody(request));
    }
    if (matches(segments, "api/v1/dictations/*/release") || matches(segments, "api/v1/agent/operations/*/release") ||
        matches(segments, "api/v1/agent/operations/*/resolve-mode")) {
        return command("processing", segments[segments.size() - 2]);
    }
    if (matches(segments, "api/v1/agent/operations/*/confirm")) {
        return json(Json{{"operation_id", segments[4]}, {"confirmed", true}});
    }
    if (matches(segments, "api/v1/dictations/*/cancel") || matches(segments, "api/v1/dictations/*/delivery-result") ||
        matches(segments, "api/v1/audio/route") || matches(segments, "api/v1/shortcut-captures/*/complete") ||
        matches(segments, "api/v1/shortcut-captures/*/cancel") || matches(segments, "api/v1/runtime/pause") ||
        matches(segments, "api/v1/runtime/resume") || matches(segments, "api/v1/desktop/context")) {
        return okReply();
    }
    return std::nullopt;
}

StandInReply standInDefaultReplyOrNotFound(const StandInRequest& request) {
    return standInDefaultReply(request).value_or(StandInReply{404, R"({"detail":"Not Found"})"});
}

}  // namespace murmo
