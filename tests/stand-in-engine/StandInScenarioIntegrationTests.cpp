// The stand-in program started with a scenario file, seen by the
// application's own engine client: the final text and the assistant's answer
// by reply or by event, a scripted engine error, and a crash during a given
// dictation.

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

#include "adapters/BeastCoreTransport.h"
#include "coordinator/AgentTerminalPayload.h"
#include "engine/MurmoCoreClient.h"
#include "engine/MurmoLaunchConfiguration.h"
#include "platform/sim/RecordingLogSink.h"
#include "runtime/FileDescriptor.h"
#include "runtime/ManualLoop.h"
#include "support/PipedChild.h"
#include "support/ProcessProbes.h"
#include "support/TemporaryDirectory.h"

namespace murmo::testing {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

constexpr std::string_view kToken = "scenario-test-token";
constexpr auto kPatience = 20s;

// One run of the program with `scenario`, and the application's client of it.
class ScenarioProgram {
public:
    // The program says this line once it listens.
    static constexpr std::string_view kServing = "serving";

    explicit ScenarioProgram(Json scenario) {
        scenario["output"] = {{"when", "start"}, {"stdout", {kServing}}};
        const auto scenarioPath = directory_.path() / "scenario.json";
        std::ofstream(scenarioPath) << scenario.dump();
        auto port = reserveLoopbackPort();
        if (!port) {
            ADD_FAILURE() << "no loopback port: " << port.error().message;
            return;
        }
        auto child = PipedChild::spawn(
            MURMO_STAND_IN_ENGINE_PATH, "ScenarioProgram",
            PipedChild::Options{.arguments = {"--scenario", scenarioPath.string(), "serve", "--host", "127.0.0.1",
                                              "--port", std::to_string(*port)},
                                .environment = environmentWith(
                                    {"MURMO_DESKTOP_TOKEN=" + std::string(kToken), "MURMO_STAND_IN_SCENARIO"}),
                                .input = PipedChild::Stream::discarded});
        if (!child) {
            ADD_FAILURE() << "cannot start the stand-in: " << child.error().message;
            return;
        }
        pid_ = child->pid;
        output_ = std::move(child->output);
        client = MurmoCoreClient::create("http://127.0.0.1:" + std::to_string(*port), std::string(kToken),
                                         {loop, transport, logs});
        client->onEvent = [this](const CoreEvent& event) { events.push_back(event); };
    }

    ~ScenarioProgram() {
        if (client) client->disconnect();
        client.reset();
        loop.runUntilIdle();
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGTERM);
            reapOrKill(pid_, std::chrono::duration_cast<std::chrono::milliseconds>(kPatience));
        }
    }

    ScenarioProgram(const ScenarioProgram&) = delete;
    ScenarioProgram& operator=(const ScenarioProgram&) = delete;

    // Waits until the program listens, reads its settings and opens the
    // event socket.
    [[nodiscard]] bool connect() {
        if (!client) return false;
        std::string pending;
        std::string line;
        const auto said = readLine(output_.get(), pending, std::chrono::steady_clock::now() + kPatience, line);
        if (said != LineRead::line || line != kServing) {
            ADD_FAILURE() << "the program did not say it serves";
            return false;
        }
        auto reply =
            await<Result<ShortcutSettingsResponse>>([&](auto done) { client->fetchShortcutSettings(std::move(done)); });
        if (!reply || !*reply) {
            ADD_FAILURE() << "no settings";
            return false;
        }
        settings = **reply;
        client->connect();
        return loop.pumpUntil([&] { return client->eventSocket().isReady(); }, kPatience);
    }

    // Runs `call` and pumps until its completion ran; nullopt when it did
    // not within the patience.
    template <class Reply>
    std::optional<Reply> await(const std::function<void(std::function<void(Reply)>)>& call) {
        // Shared: a completion that comes after the patience must not write
        // into a returned frame.
        auto reply = std::make_shared<std::optional<Reply>>();
        call([reply](Reply given) { *reply = std::move(given); });
        if (!loop.pumpUntil([&] { return reply->has_value(); }, kPatience)) return std::nullopt;
        return std::move(*reply);
    }

    std::optional<Result<DictationCommandResponse>> startDictation(const std::string& operation) {
        return await<Result<DictationCommandResponse>>([&](auto done) {
            client->createDictation(operation, MonotonicTime(1ns), std::nullopt, std::nullopt, "native_raw", 16000,
                                    std::move(done));
        });
    }
    std::optional<Result<DictationCommandResponse>> releaseDictation(const std::string& operation) {
        return await<Result<DictationCommandResponse>>(
            [&](auto done) { client->releaseDictation(operation, MonotonicTime(2ns), std::move(done)); });
    }
    std::optional<Result<DictationCommandResponse>> startAgent(const std::string& operation) {
        return await<Result<DictationCommandResponse>>([&](auto done) {
            client->createAgentOperation(operation, MonotonicTime(1ns), "native_raw", 16000, std::move(done));
        });
    }
    std::optional<Result<DictationCommandResponse>> releaseAgent(const std::string& operation) {
        return await<Result<DictationCommandResponse>>(
            [&](auto done) { client->releaseAgentOperation(operation, MonotonicTime(2ns), std::move(done)); });
    }

    // The first event of `type` for `operation`, waiting for it.
    std::optional<CoreEvent> eventOf(std::string_view type, const std::string& operation) {
        std::optional<CoreEvent> found;
        loop.pumpUntil(
            [&] {
                for (const auto& event : events) {
                    if (event.type == type && event.operationID == operation) found = event;
                }
                return found.has_value();
            },
            kPatience);
        return found;
    }

    bool sawEvent(std::string_view type) const {
        return std::ranges::any_of(events, [&](const CoreEvent& event) { return event.type == type; });
    }

    // The wait status once the program ended by itself; nullopt while it
    // still runs after `patience`. Waits on the child's pid descriptor, which
    // becomes readable when it ends.
    std::optional<int> waitForEnd(Duration patience) {
        if (status_) return status_;
        const FileDescriptor ended(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
        if (ended.get() < 0) return std::nullopt;
        const auto deadline = std::chrono::steady_clock::now() + patience;
        pollfd watch{ended.get(), POLLIN, 0};
        int ready = 0;
        do {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            ready = ::poll(&watch, 1, static_cast<int>(std::max<std::int64_t>(0, left.count())));
        } while (ready < 0 && errno == EINTR);
        int status = 0;
        if (ready == 1 && ::waitpid(pid_, &status, 0) == pid_) status_ = status;
        return status_;
    }

    ManualLoop loop;
    std::shared_ptr<RecordingLogSink> logs = std::make_shared<RecordingLogSink>();
    std::shared_ptr<BeastCoreTransport> transport = std::make_shared<BeastCoreTransport>(logs);
    std::shared_ptr<MurmoCoreClient> client;
    std::vector<CoreEvent> events;
    std::optional<ShortcutSettingsResponse> settings;

private:
    TemporaryDirectory directory_;
    pid_t pid_ = -1;
    FileDescriptor output_;
    std::optional<int> status_;
};

AgentTerminalPayload answerIn(const JSONValue::Object& object) {
    auto payload = AgentTerminalPayload::parse(object, "text", std::nullopt);
    EXPECT_TRUE(payload) << "the application refuses the answer: " << reasonCode(payload.error());
    return payload.value_or(AgentTerminalPayload{});
}

TEST(StandInScenarioProgramTest, TheFinalTextAndTheAgentAnswerArriveAsTheScenarioSays) {
    const std::string text = "Meet at noon.";
    const std::string answer = "It is sunny in Izmir.";
    for (const char* delivery : {"release_reply", "final_event"}) {
        SCOPED_TRACE(delivery);
        const bool byEvent = std::string_view(delivery) == "final_event";
        ScenarioProgram program(Json{{"final_text", text},
                                     {"final_delivery", delivery},
                                     {"agent_answer", {{"text", answer}, {"speak", byEvent}}}});
        ASSERT_TRUE(program.connect());
        ASSERT_TRUE(program.settings);
        EXPECT_EQ(program.settings->agentModeEnabled, true);
        ASSERT_TRUE(program.settings->agentNativeShortcut);
        EXPECT_EQ(program.settings->agentNativeShortcut->decodedShortcut(),
                  ShortcutChoice::chord(49, ShortcutModifiers::option));

        ASSERT_TRUE(program.startDictation("op-dictation"));
        auto released = program.releaseDictation("op-dictation");
        ASSERT_TRUE(released && *released);
        ASSERT_TRUE(program.startAgent("op-agent"));
        auto answered = program.releaseAgent("op-agent");
        ASSERT_TRUE(answered && *answered);

        if (byEvent) {
            EXPECT_FALSE((*released)->finalText.has_value());
            EXPECT_FALSE((*answered)->agentAnswer.has_value());
            auto final = program.eventOf("dictation.final", "op-dictation");
            ASSERT_TRUE(final) << "no final event";
            const auto* finalText = stringMember(final->data, "text");
            ASSERT_TRUE(finalText);
            EXPECT_EQ(*finalText, text);
            auto answerEvent = program.eventOf("agent.answer", "op-agent");
            ASSERT_TRUE(answerEvent) << "no answer event";
            const auto payload = answerIn(answerEvent->data);
            EXPECT_EQ(payload.displayText, answer);
            EXPECT_EQ(payload.responseMode, AgentResponseMode::both);
        } else {
            EXPECT_EQ((*released)->finalText, text);
            ASSERT_TRUE((*answered)->agentAnswer);
            const auto payload = answerIn(*(*answered)->agentAnswer);
            EXPECT_EQ(payload.displayText, answer);
            EXPECT_EQ(payload.responseMode, AgentResponseMode::text);
            EXPECT_FALSE(program.sawEvent("dictation.final"));
            EXPECT_FALSE(program.sawEvent("agent.answer"));
        }
    }
}

TEST(StandInScenarioProgramTest, TheScriptedCallFailsWithTheEngineErrorAndTheOthersDoNot) {
    const Json body{{"detail", "model not loaded"}};
    for (const char* operation : {"dictation_start", "dictation_release", "agent_start", "agent_release"}) {
        SCOPED_TRACE(operation);
        ScenarioProgram program(
            Json{{"final_text", "Kept."}, {"fail", {{"operation", operation}, {"status", 503}, {"body", body}}}});
        ASSERT_TRUE(program.connect());
        const std::pair<std::string_view, std::optional<Result<DictationCommandResponse>>> calls[] = {
            {"dictation_start", program.startDictation("op-d")},
            {"dictation_release", program.releaseDictation("op-d")},
            {"agent_start", program.startAgent("op-a")},
            {"agent_release", program.releaseAgent("op-a")},
        };
        for (const auto& [call, reply] : calls) {
            SCOPED_TRACE(call);
            ASSERT_TRUE(reply) << "no reply";
            if (call == operation) {
                ASSERT_FALSE(*reply);
                EXPECT_EQ(reply->error(), Error("MurmoCore", 503, body.dump()));
            } else {
                EXPECT_TRUE(*reply) << reply->error().message;
            }
        }
    }
}

TEST(StandInScenarioProgramTest, TheProgramIsKilledAtTheReleaseOfTheNthDictationAndNotBefore) {
    ScenarioProgram program(Json{{"crash_after_dictations", 2}, {"final_text", "First."}});
    ASSERT_TRUE(program.connect());
    ASSERT_TRUE(program.startDictation("op-1"));
    auto first = program.releaseDictation("op-1");
    ASSERT_TRUE(first && *first) << "the first dictation ended the program";
    EXPECT_EQ((*first)->finalText, "First.");
    auto second = program.startDictation("op-2");
    ASSERT_TRUE(second && *second) << "the second dictation's start was not answered";
    EXPECT_EQ(program.waitForEnd(0ms), std::nullopt) << "the program ended before the release";

    auto released = program.releaseDictation("op-2");
    ASSERT_TRUE(released) << "the release never ended";
    EXPECT_FALSE(*released) << "the release was answered";
    const auto status = program.waitForEnd(kPatience);
    ASSERT_TRUE(status) << "the program still runs";
    ASSERT_TRUE(WIFSIGNALED(*status)) << "it exited with " << WEXITSTATUS(*status);
    EXPECT_EQ(WTERMSIG(*status), SIGKILL);
}

}  // namespace
}  // namespace murmo::testing
