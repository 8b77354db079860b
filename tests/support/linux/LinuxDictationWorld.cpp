#include "support/linux/LinuxDictationWorld.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "app/MurmoDesktop.h"
#include "runtime/SystemIdGenerator.h"
#include "support/CoordinatorWorld.h"
#include "support/LinuxDeliveryStack.h"
#include "support/RequestPattern.h"
#include "support/linux/DesktopLacks.h"

namespace murmo::testing {

namespace {

// How long the pump rests when nothing is ready on the loop: what the tests
// wait for often happens in other processes or on the engine's thread, which
// do not wake the loop.
constexpr auto kIdlePoll = std::chrono::milliseconds(2);

}  // namespace

LinuxDictationWorld::LinuxDictationWorld(GLibLoop& loop, LinuxDictationWorldOptions options)
    : options_(options),
      loop_(loop),
      engine(attachableStandInOptions(options_.engineRecordCapacity)),
      // Blocking calls cost the simulated chrome nothing on a real clock.
      simulated(
          loop.clock(), [](Duration) {}, &loop),
      desktop(loop, LinuxDeliveryStack::environmentWithin(home_), bundleWithCues(), &openSoundGroup),
      ports(desktop.ports(simulated.chromePorts(), simulated.hud())) {
    startStandIn(engine);
    auto dependencies =
        composeProgramCoordinator(ports, loop, std::make_shared<SystemIdGenerator>(), log, bundleWithCues());
    dependencies.factories.client = [this, make = dependencies.factories.client](std::string baseURL,
                                                                                 std::string desktopToken) {
        return client_ = make(std::move(baseURL), std::move(desktopToken));
    };
    coordinator = DesktopCoordinator::create(attachingTo(engine), nullptr, std::move(dependencies));
}

LinuxDictationWorld::~LinuxDictationWorld() { teardown(); }

bool LinuxDictationWorld::start() {
    const auto lacks = lacksBeyondALateAccessibilityBus(desktop);
    for (const auto& missing : lacks) ADD_FAILURE() << "the desktop lacks " << missing;
    if (!lacks.empty()) return false;
    if (!startAttachedCoordinator(*coordinator, pumper())) return false;
    if (coordinator->paused()) {
        ADD_FAILURE() << "the shortcut router did not start";
        return false;
    }
    return true;
}

bool LinuxDictationWorld::teardown() {
    if (tornDown_) return true;
    tornDown_ = true;
    auto unclean = shutDownAttachedCoordinator(coordinator, client_.get(), pumper());
    for (auto& what : stopStandIn(engine, pumper())) unclean.push_back(std::move(what));
    for (const auto& what : unclean) ADD_FAILURE() << "teardown: " << what;
    // Completions of what the stop cut short land on the loop; run them now,
    // while everything they may touch still exists.
    while (g_main_context_iteration(loop_.context(), FALSE)) {
    }
    if (::testing::Test::HasFailure()) printLog();
    return unclean.empty();
}

bool LinuxDictationWorld::pumpUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + options_.waitLimit;
    for (;;) {
        while (g_main_context_iteration(loop_.context(), FALSE)) {
        }
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kIdlePoll);
    }
}

PumpUntil LinuxDictationWorld::pumper() {
    return [this](const std::function<bool()>& condition) { return pumpUntil(condition); };
}

std::optional<StandInRequest> LinuxDictationWorld::waitForRequest(std::string_view pattern, std::size_t count) {
    return waitForEngineRequest(engine, pattern, count, pumper());
}

std::optional<nlohmann::json> LinuxDictationWorld::waitForDeliveryReport(std::size_t count) {
    auto report = waitForRequest(kDeliveryResult, count);
    if (!report) return std::nullopt;
    auto body = nlohmann::json::parse(report->body, nullptr, false);
    if (!body.is_object()) return std::nullopt;
    return body;
}

bool LinuxDictationWorld::waitUntilIdle() {
    return pumpUntil([&] { return coordinator->isIdle(); });
}

std::vector<std::string> LinuxDictationWorld::operationIDs() const { return startedOperations(engine.requests()); }

std::optional<std::string> LinuxDictationWorld::operationID() const {
    auto operations = operationIDs();
    if (operations.empty()) return std::nullopt;
    return std::move(operations.back());
}

std::vector<StandInRequest> LinuxDictationWorld::engineRequests(std::string_view pattern) const {
    return matching(engine.requests(), RequestPattern(pattern));
}

std::vector<std::string> LinuxDictationWorld::logLinesContaining(std::string_view text) const {
    std::vector<std::string> lines;
    for (const auto& record : log->records()) {
        if (record.message.find(text) != std::string::npos) lines.push_back(record.message);
    }
    return lines;
}

void LinuxDictationWorld::printLog() const {
    std::fprintf(stderr, "the coordinator's log:\n");
    for (const auto& record : log->records()) {
        std::fprintf(stderr, "  [%s] %s\n", record.category.c_str(), record.message.c_str());
    }
}

}  // namespace murmo::testing
