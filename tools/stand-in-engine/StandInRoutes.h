#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "StandInEngine.h"

namespace murmo {

// The stand-in's built-in answer for every endpoint the application calls,
// well-formed but without any recognition behind it; nothing for an unknown
// method and path.
std::optional<StandInReply> standInDefaultReply(const StandInRequest& request);
// The same, with a 404 for an unknown method and path: what a handler that
// only adds to the built-in answer starts from.
StandInReply standInDefaultReplyOrNotFound(const StandInRequest& request);

// What the settings the stand-in reports turn on beyond its defaults.
struct StandInSettingsChoice {
    // Live dictation, and the fast mode it needs with it.
    bool liveDictation = false;
    // The assistant, on its own shortcut: Option+Space ("option" and key code
    // 49; Alt+Space on a PC keyboard).
    bool agentMode = false;
};

// The settings the stand-in reports: hotkey on, the Fn/Globe shortcut, and
// what `choice` turns on (live dictation and agent mode off by default).
std::string standInSettings(StandInSettingsChoice choice);
std::string standInDefaultSettings();

// The operation a start request's body names ("operation_id").
std::optional<std::string> standInStartedOperation(const StandInRequest& request);

// A "dictation.live_commit" event of `operationID`; `text` is the whole
// transcript so far, as a live engine sends it.
StandInEvent standInLiveCommit(std::string operationID, std::string_view text);
// Pushes each of `texts`, in order, as a live commit of the operation the
// start request `start` names (nothing when it names none).
void pushLiveCommits(StandInEngine& engine, const StandInRequest& start, const std::vector<std::string>& texts);

// A "dictation.final" event of `operationID` carrying the whole transcript.
StandInEvent standInFinalEvent(std::string operationID, std::string_view text);
// `reply` carrying `text` as its "final_text"; a reply that is not a 200 with
// a JSON object stays as it is.
StandInReply withFinalText(StandInReply reply, std::string_view text);

// The assistant's answer object as the engine writes it (schema version 1),
// shown only, or shown and spoken ("response_mode" "both") when `speak`.
std::string standInAgentAnswer(std::string_view text, bool speak);
// An "agent.answer" event of `operationID` whose data is `answerJSON`.
StandInEvent standInAgentAnswerEvent(std::string operationID, std::string_view answerJSON);
// `reply` carrying `answerJSON` as its "agent_answer"; a reply that is not a
// 200 with a JSON object stays as it is.
StandInReply withAgentAnswer(StandInReply reply, std::string_view answerJSON);

}  // namespace murmo
