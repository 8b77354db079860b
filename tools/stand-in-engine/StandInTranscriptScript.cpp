#include "StandInTranscriptScript.h"

#include <nlohmann/json.hpp>

#include "StandInPathPattern.h"
#include "StandInRoutes.h"
#include "runtime/URL.h"

namespace murmo {

namespace {

using Json = nlohmann::json;

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A path segment as sent, with its percent-escapes undone.
std::string decodedSegment(std::string_view segment) {
    std::string decoded;
    for (std::size_t i = 0; i < segment.size(); ++i) {
        if (segment[i] == '%' && i + 2 < segment.size()) {
            const int high = hexDigit(segment[i + 1]);
            const int low = hexDigit(segment[i + 2]);
            if (high >= 0 && low >= 0) {
                decoded.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        decoded.push_back(segment[i]);
    }
    return decoded;
}

// The operation a release path ("/.../{id}/release") names, when `request`
// is a POST to a path `pattern` matches.
std::optional<std::string> operationOfRelease(const StandInRequest& request, std::string_view pattern) {
    const auto segments = URLPath::literal(request.path).segments();
    if (request.method != "POST" || segments.size() < 2 || !StandInPathPattern(pattern).matches(segments)) {
        return std::nullopt;
    }
    return decodedSegment(segments[segments.size() - 2]);
}

// How one kind of scripted words (a transcript, an answer) travels.
struct ScriptedWords {
    StandInEvent (*asEvent)(std::string operationID, std::string_view words);
    StandInReply (*inReply)(StandInReply reply, std::string_view words);
};

// The default reply to the release `request`, with `words` (when there are
// any) in it or pushed as an event of its operation, as `delivery` says.
StandInReply delivered(StandInEngine& engine, const StandInRequest& request, std::string_view releasePattern,
                       const std::optional<std::string>& words, TranscriptDelivery delivery, ScriptedWords how) {
    auto reply = standInDefaultReplyOrNotFound(request);
    const auto operationID = operationOfRelease(request, releasePattern);
    if (!words || !operationID || reply.status != 200) return reply;
    if (delivery == TranscriptDelivery::finalEvent) {
        engine.pushEvent(how.asEvent(*operationID, *words));
        return reply;
    }
    return how.inReply(std::move(reply), *words);
}

// Text that is not UTF-8 is replaced rather than thrown over.
std::string dumped(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

StandInTranscriptScript::StandInTranscriptScript(StandInEngine& engine) : engine_(engine) {
    engine.setHandler("POST", std::string(kReleasePattern), [&engine, state = state_](const StandInRequest& request) {
        return answerRelease(engine, state, request);
    });
}

void StandInTranscriptScript::setTranscript(std::string text, TranscriptDelivery delivery) {
    std::lock_guard lock(state_->mutex);
    state_->transcript = std::move(text);
    state_->delivery = delivery;
}

void StandInTranscriptScript::clearTranscript() {
    std::lock_guard lock(state_->mutex);
    state_->transcript.reset();
}

void StandInTranscriptScript::queueReleaseReply(StandInReply reply) {
    std::lock_guard lock(state_->mutex);
    state_->releaseReplies.push_back(std::move(reply));
}

void StandInTranscriptScript::setReply(StandInStep step, std::optional<StandInReply> reply) {
    {
        std::lock_guard lock(state_->mutex);
        state_->stepReply(step) = std::move(reply);
    }
    switch (step) {
        case StandInStep::dictationStart: claimOrReturnStart(); break;
        // The release path is the script's from the start.
        case StandInStep::dictationRelease: break;
        case StandInStep::agentStart: claimOrReturnAgentStart(); break;
        case StandInStep::agentRelease: claimOrReturnAgentRelease(); break;
    }
}

void StandInTranscriptScript::setLiveDictation(bool enabled) {
    {
        std::lock_guard lock(state_->mutex);
        state_->liveDictation = enabled;
    }
    claimOrReturnSettings();
}

void StandInTranscriptScript::setLiveCommits(std::vector<std::string> texts) {
    {
        std::lock_guard lock(state_->mutex);
        state_->liveCommits = std::move(texts);
    }
    claimOrReturnStart();
}

void StandInTranscriptScript::pushLiveCommit(const std::string& operationID, std::string_view text) {
    engine_.pushEvent(standInLiveCommit(operationID, text));
}

void StandInTranscriptScript::setAgentAnswer(std::optional<StandInAgentAnswer> answer, TranscriptDelivery delivery) {
    {
        std::lock_guard lock(state_->mutex);
        state_->agentAnswer = answer ? std::optional(standInAgentAnswer(answer->text, answer->speak)) : std::nullopt;
        state_->agentDelivery = delivery;
    }
    claimOrReturnSettings();
    claimOrReturnAgentRelease();
}

void StandInTranscriptScript::onDictationRelease(ReleaseObserver observer) {
    std::lock_guard lock(state_->mutex);
    state_->releaseObserver = std::move(observer);
}

void StandInTranscriptScript::claimOrReturn(std::string_view method, std::string_view path, Answer answer,
                                            const std::function<bool(const State&)>& scripted) {
    bool claim = false;
    {
        std::lock_guard lock(state_->mutex);
        claim = scripted(*state_);
    }
    if (!claim) {
        engine_.removeHandler(method, path);
        return;
    }
    engine_.setHandler(std::string(method), std::string(path),
                       [&engine = engine_, state = state_, answer](const StandInRequest& request) {
                           return answer(engine, state, request);
                       });
}

void StandInTranscriptScript::claimOrReturnStart() {
    claimOrReturn("POST", kStartPath, &answerStart, [](const State& state) {
        return state.stepReply(StandInStep::dictationStart).has_value() || !state.liveCommits.empty();
    });
}

void StandInTranscriptScript::claimOrReturnAgentStart() {
    claimOrReturn("POST", kAgentStartPath, &answerAgentStart,
                  [](const State& state) { return state.stepReply(StandInStep::agentStart).has_value(); });
}

void StandInTranscriptScript::claimOrReturnAgentRelease() {
    claimOrReturn("POST", kAgentReleasePattern, &answerAgentRelease, [](const State& state) {
        return state.stepReply(StandInStep::agentRelease).has_value() || state.agentAnswer.has_value();
    });
}

void StandInTranscriptScript::claimOrReturnSettings() {
    claimOrReturn("GET", kSettingsPath, &answerSettings,
                  [](const State& state) { return state.liveDictation || state.agentAnswer.has_value(); });
}

StandInReply StandInTranscriptScript::answerStart(StandInEngine& engine, const std::shared_ptr<State>& state,
                                                  const StandInRequest& request) {
    std::optional<StandInReply> reply;
    std::vector<std::string> commits;
    {
        std::lock_guard lock(state->mutex);
        reply = state->stepReply(StandInStep::dictationStart);
        commits = state->liveCommits;
    }
    pushLiveCommits(engine, request, commits);
    return reply ? std::move(*reply) : standInDefaultReplyOrNotFound(request);
}

StandInReply StandInTranscriptScript::answerRelease(StandInEngine& engine, const std::shared_ptr<State>& state,
                                                    const StandInRequest& request) {
    ReleaseObserver observer;
    {
        std::lock_guard lock(state->mutex);
        observer = state->releaseObserver;
    }
    if (observer) observer(engine.requestCount(kStartPath));

    std::optional<std::string> transcript;
    TranscriptDelivery delivery{};
    {
        std::lock_guard lock(state->mutex);
        if (!state->releaseReplies.empty()) {
            auto queued = std::move(state->releaseReplies.front());
            state->releaseReplies.pop_front();
            return queued;
        }
        if (const auto& scripted = state->stepReply(StandInStep::dictationRelease)) return *scripted;
        transcript = state->transcript;
        delivery = state->delivery;
    }
    return delivered(engine, request, kReleasePattern, transcript, delivery,
                     ScriptedWords{.asEvent = &standInFinalEvent, .inReply = &withFinalText});
}

StandInReply StandInTranscriptScript::answerAgentStart(StandInEngine&, const std::shared_ptr<State>& state,
                                                       const StandInRequest& request) {
    std::lock_guard lock(state->mutex);
    if (const auto& scripted = state->stepReply(StandInStep::agentStart)) return *scripted;
    return standInDefaultReplyOrNotFound(request);
}

StandInReply StandInTranscriptScript::answerAgentRelease(StandInEngine& engine, const std::shared_ptr<State>& state,
                                                         const StandInRequest& request) {
    std::optional<std::string> answer;
    TranscriptDelivery delivery{};
    {
        std::lock_guard lock(state->mutex);
        if (const auto& scripted = state->stepReply(StandInStep::agentRelease)) return *scripted;
        answer = state->agentAnswer;
        delivery = state->agentDelivery;
    }
    return delivered(engine, request, kAgentReleasePattern, answer, delivery,
                     ScriptedWords{.asEvent = &standInAgentAnswerEvent, .inReply = &withAgentAnswer});
}

StandInReply StandInTranscriptScript::answerSettings(StandInEngine&, const std::shared_ptr<State>& state,
                                                     const StandInRequest&) {
    StandInSettingsChoice choice;
    {
        std::lock_guard lock(state->mutex);
        choice = {.liveDictation = state->liveDictation, .agentMode = state->agentAnswer.has_value()};
    }
    return StandInReply{200, standInSettings(choice)};
}

std::vector<std::string> StandInTranscriptScript::startedOperations() const {
    const StandInPathPattern start(kStartPath);
    std::vector<std::string> started;
    for (const auto& request : engine_.requests()) {
        if (request.method != "POST" || !start.matches(std::string_view(request.path))) continue;
        if (auto operationID = standInStartedOperation(request)) started.push_back(std::move(*operationID));
    }
    return started;
}

std::string StandInTranscriptScript::releasePath(const std::string& operationID) {
    return std::string(kStartPath) + "/" + URLPath::encodeSegment(operationID) + "/release";
}

StandInReply StandInTranscriptScript::releaseReply(const std::string& operationID, const std::string& text) {
    return StandInReply{200,
                        dumped(Json{{"phase", "processing"}, {"operation_id", operationID}, {"final_text", text}})};
}

}  // namespace murmo
