#include "StandInScenario.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

#include "StandInRoutes.h"
#include "runtime/FileDescriptor.h"
#include "runtime/JsonRead.h"

namespace murmo {

namespace {

using json::Json;

constexpr std::string_view kErrorDomain = "MurmoStandInScenario";

Error scenarioError(std::string message) { return Error(std::string(kErrorDomain), 1, std::move(message)); }

Status readMilliseconds(const Json& object, std::string_view key, Duration& into) {
    constexpr auto kLongest = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::hours(24));
    auto value = json::optionalIntegerInRange(object, key, 0, kLongest.count());
    if (!value) return fail(value.error());
    if (*value) into = std::chrono::milliseconds(**value);
    return {};
}

Status readBool(const Json& object, std::string_view key, bool& into) {
    auto value = json::optionalBool(object, key);
    if (!value) return fail(value.error());
    if (*value) into = **value;
    return {};
}

Status readString(const Json& object, std::string_view key, std::string& into) {
    auto value = json::optionalString(object, key);
    if (!value) return fail(value.error());
    if (*value) into = std::move(**value);
    return {};
}

Status readLines(const Json& object, std::string_view key, std::vector<std::string>& into) {
    auto value = json::optionalArray(object, key);
    if (!value) return fail(value.error());
    if (!*value) return {};
    for (const auto& element : **value) {
        if (!element.is_string()) return fail(scenarioError("\"" + std::string(key) + "\" must hold strings"));
        into.push_back(element.get<std::string>());
    }
    return {};
}

Status readHealth(const Json& root, StandInScenario& scenario) {
    auto health = json::optionalObject(root, "health");
    if (!health) return fail(health.error());
    if (!*health) return {};
    StandInReply reply;
    auto status = json::optionalIntegerInRange(**health, "status", 100, 599);
    if (!status) return fail(status.error());
    if (*status) reply.status = static_cast<unsigned>(**status);
    if (auto body = readString(**health, "body", reply.body); !body) return body;
    scenario.health = std::move(reply);
    return {};
}

Status readExit(const Json& root, StandInScenario& scenario) {
    auto exit = json::optionalObject(root, "exit");
    if (!exit) return fail(exit.error());
    if (!*exit) return {};
    StandInScenario::Exit result;
    auto code = json::optionalIntegerInRange(**exit, "code", 0, 255);
    if (!code) return fail(code.error());
    if (*code) result.code = static_cast<int>(**code);
    if (auto after = readMilliseconds(**exit, "after_ms", result.after); !after) return after;
    if (auto afterReady = readBool(**exit, "after_ready", result.afterReady); !afterReady) return afterReady;
    scenario.exit = result;
    return {};
}

Status readOutput(const Json& root, StandInScenario& scenario) {
    auto output = json::optionalObject(root, "output");
    if (!output) return fail(output.error());
    if (!*output) return {};
    auto& into = scenario.output;
    std::string when = "start";
    if (auto read = readString(**output, "when", when); !read) return read;
    if (when == "exit") {
        into.when = StandInScenario::OutputTime::exit;
    } else if (when != "start") {
        return fail(scenarioError("\"when\" must be \"start\" or \"exit\""));
    }
    for (auto status :
         {readLines(**output, "stdout", into.stdoutLines), readLines(**output, "stderr", into.stderrLines),
          readString(**output, "stdout_tail", into.stdoutTail), readString(**output, "stderr_tail", into.stderrTail)}) {
        if (!status) return status;
    }
    return {};
}

Status readFinalText(const Json& root, StandInScenario& scenario) {
    auto text = json::optionalString(root, "final_text");
    if (!text) return fail(text.error());
    scenario.finalText = std::move(*text);
    return {};
}

// An error met inside the object under `key`, said with that key.
Status within(std::string_view key, Status status) {
    if (status) return status;
    return fail(scenarioError("\"" + std::string(key) + "\": " + status.error().message));
}

Status readFinalDelivery(const Json& root, StandInScenario& scenario) {
    std::string delivery = "release_reply";
    if (auto read = readString(root, "final_delivery", delivery); !read) return read;
    if (delivery == "final_event") {
        scenario.finalDelivery = TranscriptDelivery::finalEvent;
    } else if (delivery != "release_reply") {
        return fail(scenarioError("\"final_delivery\" must be \"release_reply\" or \"final_event\""));
    }
    return {};
}

Status readAgentAnswerFields(const Json& object, StandInAgentAnswer& answer) {
    auto text = json::requiredString(object, "text");
    if (!text) return fail(text.error());
    if (text->empty()) return fail(scenarioError("\"text\" must not be empty"));
    answer.text = std::move(*text);
    return readBool(object, "speak", answer.speak);
}

Status readAgentAnswer(const Json& root, StandInScenario& scenario) {
    auto object = json::optionalObject(root, "agent_answer");
    if (!object) return fail(object.error());
    if (!*object) return {};
    StandInAgentAnswer answer;
    if (auto read = within("agent_answer", readAgentAnswerFields(**object, answer)); !read) return read;
    scenario.agentAnswer = std::move(answer);
    return {};
}

constexpr std::pair<std::string_view, StandInStep> kFailingOperations[] = {
    {"dictation_start", StandInStep::dictationStart},
    {"dictation_release", StandInStep::dictationRelease},
    {"agent_start", StandInStep::agentStart},
    {"agent_release", StandInStep::agentRelease},
};

Status readFailureFields(const Json& object, StandInScenario::Failure& failure) {
    auto operation = json::requiredString(object, "operation");
    if (!operation) return fail(operation.error());
    const auto* named =
        std::ranges::find(kFailingOperations, *operation, &std::pair<std::string_view, StandInStep>::first);
    if (named == std::end(kFailingOperations)) {
        return fail(
            scenarioError("\"operation\" must be \"dictation_start\", \"dictation_release\", "
                          "\"agent_start\" or \"agent_release\""));
    }
    failure.step = named->second;
    // Only a status outside 2xx reads as an engine error.
    auto status = json::optionalIntegerInRange(object, "status", 400, 599);
    if (!status) return fail(status.error());
    failure.reply.status = static_cast<unsigned>(status->value_or(500));
    auto body = json::optionalObject(object, "body");
    if (!body) return fail(body.error());
    failure.reply.body = *body ? (*body)->dump() : R"({"detail":"The stand-in engine was told to fail."})";
    return {};
}

Status readFailure(const Json& root, StandInScenario& scenario) {
    auto object = json::optionalObject(root, "fail");
    if (!object) return fail(object.error());
    if (!*object) return {};
    StandInScenario::Failure failure;
    if (auto read = within("fail", readFailureFields(**object, failure)); !read) return read;
    scenario.failure = std::move(failure);
    return {};
}

Status readCrashAfterDictations(const Json& root, StandInScenario& scenario) {
    auto count = json::optionalIntegerInRange(root, "crash_after_dictations", 1, 1'000'000);
    if (!count) return fail(count.error());
    if (*count) scenario.crashAfterDictations = static_cast<std::size_t>(**count);
    return {};
}

Status readReleaseAfterFile(const Json& root, StandInScenario& scenario) {
    std::string path;
    if (auto read = readString(root, "release_after_file", path); !read) return read;
    if (!path.empty()) scenario.releaseAfterFile = path;
    return {};
}

bool scriptsDictation(const StandInScenario& scenario) {
    return scenario.liveDictation || !scenario.liveCommits.empty() || scenario.finalText || scenario.agentAnswer ||
           scenario.failure || scenario.crashAfterDictations || scenario.releaseAfterFile;
}

// The deepest folder on the way to `path` that exists now: the file's own, or
// the one whose next folder down has yet to be made.
std::filesystem::path nearestExistingFolder(const std::filesystem::path& path) {
    std::error_code ignored;
    auto folder = path.parent_path();
    while (!folder.empty() && folder != folder.parent_path() && !std::filesystem::is_directory(folder, ignored)) {
        folder = folder.parent_path();
    }
    return folder.empty() ? std::filesystem::path(".") : folder;
}

// Reads what the watch reported: each report is only a reason to look again.
void drainChanges(const FileDescriptor& changes) {
    alignas(inotify_event) std::array<char, 4096> reports{};
    while (::read(changes.get(), reports.data(), reports.size()) > 0) {
    }
}

// Blocks the engine's I/O thread until `path` exists or the wait is over. It
// wakes when something arrives in the file's folder (or in the nearest one
// above while that folder is missing) and looks after arming the watch, so a
// file made just before is not missed.
void waitForFile(const std::filesystem::path& path) {
    // Only when no watch can be armed (no inotify instance left) does it look
    // again at this pace.
    constexpr std::chrono::milliseconds kLookAgainUnwatched{10};
    constexpr std::uint32_t kArrivals = IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE;
    const auto deadline = std::chrono::steady_clock::now() + StandInScenario::kReleaseFileWait;
    const FileDescriptor changes(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    std::error_code ignored;
    while (true) {
        const bool watching =
            changes.valid() && ::inotify_add_watch(changes.get(), nearestExistingFolder(path).c_str(), kArrivals) >= 0;
        if (std::filesystem::exists(path, ignored)) return;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        const auto wait = watching ? left : std::min(left, kLookAgainUnwatched);
        pollfd arrival{.fd = changes.get(), .events = POLLIN, .revents = 0};
        ::poll(&arrival, 1, static_cast<int>(wait.count()));
        if (changes.valid()) drainChanges(changes);
    }
}

}  // namespace

Result<StandInScenario> StandInScenario::parse(std::string_view text) {
    auto root = json::parseObject(text);
    if (!root) return fail(root.error());
    StandInScenario scenario;
    std::string recordPath;
    std::string deliveryReportsPath;
    for (auto status :
         {readString(*root, "record_path", recordPath), readString(*root, "delivery_reports_path", deliveryReportsPath),
          readMilliseconds(*root, "ready_after_ms", scenario.readyAfter),
          readBool(*root, "ignore_sigterm", scenario.ignoreSigterm),
          readBool(*root, "group_child", scenario.groupChild), readBool(*root, "escaped_child", scenario.escapedChild),
          readMilliseconds(*root, "child_lifetime_ms", scenario.childLifetime), readHealth(*root, scenario),
          readExit(*root, scenario), readOutput(*root, scenario),
          readBool(*root, "live_dictation", scenario.liveDictation),
          readLines(*root, "live_commits", scenario.liveCommits), readFinalText(*root, scenario),
          readFinalDelivery(*root, scenario), readAgentAnswer(*root, scenario), readFailure(*root, scenario),
          readCrashAfterDictations(*root, scenario), readReleaseAfterFile(*root, scenario)}) {
        if (!status) return fail(status.error());
    }
    if (!recordPath.empty()) scenario.recordPath = recordPath;
    if (!deliveryReportsPath.empty()) scenario.deliveryReportsPath = deliveryReportsPath;
    return scenario;
}

Result<StandInScenario> StandInScenario::load(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return fail(scenarioError("cannot read the scenario file " + path.string()));
    std::ostringstream text;
    text << file.rdbuf();
    return parse(text.str());
}

void StandInScenario::scriptDictation(StandInEngine& engine, std::function<void()> crash) const {
    if (!scriptsDictation(*this)) return;
    // The handlers keep what the script says; the script itself can go.
    StandInTranscriptScript script(engine);
    script.setLiveDictation(liveDictation);
    if (!liveCommits.empty()) script.setLiveCommits(liveCommits);
    if (finalText) script.setTranscript(*finalText, finalDelivery);
    if (agentAnswer) script.setAgentAnswer(*agentAnswer, finalDelivery);
    if (failure) script.setReply(failure->step, failure->reply);
    if (crashAfterDictations || releaseAfterFile) {
        script.onDictationRelease(
            [crash = std::move(crash), at = crashAfterDictations, file = releaseAfterFile](std::size_t started) {
                if (file) waitForFile(*file);
                if (at && started >= *at) crash();
            });
    }
}

}  // namespace murmo
