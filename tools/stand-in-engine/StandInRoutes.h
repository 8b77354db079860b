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

// The settings the stand-in reports: hotkey on, the Fn/Globe shortcut, live
// dictation and agent mode off.
std::string standInDefaultSettings();
// The same with live dictation on, and the fast mode it needs with it.
std::string standInLiveDictationSettings();

// The operation a start request's body names ("operation_id").
std::optional<std::string> standInStartedOperation(const StandInRequest& request);

// A "dictation.live_commit" event of `operationID`; `text` is the whole
// transcript so far, as a live engine sends it.
StandInEvent standInLiveCommit(std::string operationID, std::string_view text);
// Pushes each of `texts`, in order, as a live commit of the operation the
// start request `start` names (nothing when it names none).
void pushLiveCommits(StandInEngine& engine, const StandInRequest& start, const std::vector<std::string>& texts);

// `reply` carrying `text` as its "final_text"; a reply that is not a 200 with
// a JSON object stays as it is.
StandInReply withFinalText(StandInReply reply, std::string_view text);

}  // namespace murmo
