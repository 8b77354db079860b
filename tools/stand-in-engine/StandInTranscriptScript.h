#pragma once

#include <array>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "StandInEngine.h"

namespace murmo {

// How the scripted words (a transcript, or the assistant's answer) reach the
// application.
enum class TranscriptDelivery {
    // In the release reply, as "final_text" (or "agent_answer").
    releaseReply,
    // As an event of the operation pushed on the event socket when the
    // release arrives: "dictation.final" ({"text": ...}), or "agent.answer"
    // (the answer object). The release gets the stand-in's default reply. The
    // event and the reply travel separately, so either may arrive first.
    finalEvent,
};

// An engine call of an operation whose reply a script can replace.
enum class StandInStep {
    // POST /api/v1/dictations
    dictationStart,
    // POST /api/v1/dictations/{id}/release
    dictationRelease,
    // POST /api/v1/agent/operations
    agentStart,
    // POST /api/v1/agent/operations/{id}/release
    agentRelease,
};

// What the assistant answers an agent operation.
struct StandInAgentAnswer {
    std::string text;
    // Spoken as well as shown; otherwise only shown.
    bool speak = false;
};

// What the stand-in engine answers to a dictation's release, and to its start
// when a script says so; and what the assistant answers. The stand-in
// recognises nothing and its default release reply has no text; a script
// says here what the user "said", and for live dictation what the engine
// commits while the key is held. Tests use it in-process; the stand-in
// program's scenario file is carried out through it.
//
// One handler on "/api/v1/dictations/*/release" answers every operation's
// release, the operation read from the path; it reads the script when the
// release arrives, so the transcript may be set at any time before. The other
// paths (the dictation's start, the assistant's start and release, the
// settings) are the script's only while it has something to say there:
// otherwise a test may answer them itself (setHandler/setReply on the
// engine), and an exact release path set on the engine still wins over the
// script's pattern.
//
// Live commits reach the application as "dictation.live_commit" events of
// the operation on the event socket, each text the whole transcript so far.
// A test that must see each one land before the next (or before the release)
// pushes them one at a time with pushLiveCommit; setLiveCommits pushes a
// whole series as each dictation's start arrives, for runs that only look at
// the end.
//
// Thread-safe: handlers run on the stand-in's I/O thread.
class StandInTranscriptScript {
public:
    static constexpr std::string_view kStartPath = "/api/v1/dictations";
    static constexpr std::string_view kSettingsPath = "/api/settings";
    static constexpr std::string_view kReleasePattern = "/api/v1/dictations/*/release";
    static constexpr std::string_view kAgentStartPath = "/api/v1/agent/operations";
    static constexpr std::string_view kAgentReleasePattern = "/api/v1/agent/operations/*/release";

    // Runs on the I/O thread as each dictation release arrives, before it is
    // answered, with how many dictation starts the engine has received.
    using ReleaseObserver = std::function<void(std::size_t dictationsStarted)>;

    // Takes over the release paths of `engine`, which must outlive the
    // script's use (the handlers live in the engine and outlive the script).
    explicit StandInTranscriptScript(StandInEngine& engine);
    StandInTranscriptScript(const StandInTranscriptScript&) = delete;
    StandInTranscriptScript& operator=(const StandInTranscriptScript&) = delete;

    // Every release from now on answers with `text`, as `delivery` says.
    void setTranscript(std::string text, TranscriptDelivery delivery = TranscriptDelivery::releaseReply);
    // Releases answer with the stand-in's default reply (no text).
    void clearTranscript();
    // The next releases, one each, get these replies before anything else
    // the script says (a failure to retry after, say).
    void queueReleaseReply(StandInReply reply);
    // Every request of `step` from now on gets `reply` (an engine error, say)
    // instead of the script's answer; live commits still go out at a start.
    // nullopt ends it, and gives a path the script has nothing else to say on
    // back (whatever handler it had is removed).
    void setReply(StandInStep step, std::optional<StandInReply> reply);
    // setReply for the dictation's start.
    void setStartReply(std::optional<StandInReply> reply) { setReply(StandInStep::dictationStart, std::move(reply)); }

    // The settings reply asks for live dictation (with the fast mode it
    // needs) from the application's next settings request on; false gives
    // the settings path back to its built-in answer unless the assistant
    // still needs it.
    void setLiveDictation(bool enabled);
    // Pushed in order right after each dictation start arrives (before its
    // reply is written); empty stops it.
    void setLiveCommits(std::vector<std::string> texts);
    // Pushes one live commit of `operationID` now.
    void pushLiveCommit(const std::string& operationID, std::string_view text);

    // Turns the assistant on in the settings (on its own shortcut, see
    // StandInSettingsChoice) and answers every agent operation's release
    // with `answer`, as `delivery` says; nullopt turns it off again.
    void setAgentAnswer(std::optional<StandInAgentAnswer> answer,
                        TranscriptDelivery delivery = TranscriptDelivery::releaseReply);

    // Replaces the observer (an empty one removes it).
    void onDictationRelease(ReleaseObserver observer);

    // Operations started so far (those of the starts the engine still keeps),
    // in arrival order, as the start bodies named them.
    std::vector<std::string> startedOperations() const;

    // The release path of an operation, as the client sends it.
    static std::string releasePath(const std::string& operationID);
    // The stand-in's release reply for `operationID` carrying `text`, for a
    // test that answers a held release itself.
    static StandInReply releaseReply(const std::string& operationID, const std::string& text);

private:
    struct State {
        mutable std::mutex mutex;
        std::optional<std::string> transcript;
        TranscriptDelivery delivery = TranscriptDelivery::releaseReply;
        std::deque<StandInReply> releaseReplies;
        std::array<std::optional<StandInReply>, 4> stepReplies;
        std::vector<std::string> liveCommits;
        bool liveDictation = false;
        // The answer object's JSON text.
        std::optional<std::string> agentAnswer;
        TranscriptDelivery agentDelivery = TranscriptDelivery::releaseReply;
        ReleaseObserver releaseObserver;

        std::optional<StandInReply>& stepReply(StandInStep step) {
            return stepReplies.at(static_cast<std::size_t>(step));
        }
        const std::optional<StandInReply>& stepReply(StandInStep step) const {
            return stepReplies.at(static_cast<std::size_t>(step));
        }
    };

    using Answer = StandInReply (*)(StandInEngine&, const std::shared_ptr<State>&, const StandInRequest&);

    // Takes a path while the script has something to say there (`scripted`
    // reads the state under its lock), gives it back otherwise.
    void claimOrReturn(std::string_view method, std::string_view path, Answer answer,
                       const std::function<bool(const State&)>& scripted);
    void claimOrReturnStart();
    void claimOrReturnAgentStart();
    void claimOrReturnAgentRelease();
    void claimOrReturnSettings();
    static StandInReply answerStart(StandInEngine& engine, const std::shared_ptr<State>& state,
                                    const StandInRequest& request);
    static StandInReply answerRelease(StandInEngine& engine, const std::shared_ptr<State>& state,
                                      const StandInRequest& request);
    static StandInReply answerAgentStart(StandInEngine& engine, const std::shared_ptr<State>& state,
                                         const StandInRequest& request);
    static StandInReply answerAgentRelease(StandInEngine& engine, const std::shared_ptr<State>& state,
                                           const StandInRequest& request);
    static StandInReply answerSettings(StandInEngine& engine, const std::shared_ptr<State>& state,
                                       const StandInRequest& request);

    StandInEngine& engine_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace murmo
