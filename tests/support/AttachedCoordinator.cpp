#include "AttachedCoordinator.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "CoordinatorWorld.h"
#include "RequestPattern.h"
#include "stand-in-engine/StandInRoutes.h"

namespace murmo::testing {

namespace {

// The paths that start an operation; the body names it.
bool isStart(const StandInRequest& request) {
    static const std::vector<RequestPattern> patterns{
        RequestPattern("POST /api/v1/dictations"),
        RequestPattern("POST /api/v1/agent/operations"),
        RequestPattern("POST /api/v1/agent/pending-operations"),
    };
    return std::ranges::any_of(patterns, [&](const auto& pattern) { return pattern.matches(request); });
}

}  // namespace

StandInEngineOptions attachableStandInOptions(std::size_t recordCapacity) {
    return StandInEngineOptions{.desktopToken = std::string(CoordinatorWorld::kToken),
                                .recordCapacity = recordCapacity};
}

bool startStandIn(StandInEngine& engine) {
    auto started = engine.start();
    if (!started) ADD_FAILURE() << "the stand-in engine cannot listen: " << started.error().message;
    return started.has_value();
}

MurmoLaunchConfiguration attachingTo(const StandInEngine& engine) {
    auto configuration = CoordinatorWorld::attachingConfiguration();
    configuration.coreURL = engine.baseURL();
    configuration.launchCore = false;
    configuration.desktopToken = std::string(CoordinatorWorld::kToken);
    return configuration;
}

std::vector<std::string> startedOperations(const std::vector<StandInRequest>& requests) {
    std::vector<std::string> operations;
    for (const auto& request : requests) {
        if (!isStart(request)) continue;
        if (auto operation = standInStartedOperation(request)) operations.push_back(std::move(*operation));
    }
    return operations;
}

std::optional<StandInRequest> waitForEngineRequest(const StandInEngine& engine, std::string_view pattern,
                                                   std::size_t count, const PumpUntil& pumpUntil) {
    const RequestPattern wanted(pattern);
    std::optional<StandInRequest> found;
    pumpUntil([&] {
        auto matches = matching(engine.requests(), wanted);
        if (count == 0 || matches.size() < count) return false;
        found = std::move(matches[count - 1]);
        return true;
    });
    return found;
}

bool startAttachedCoordinator(DesktopCoordinator& coordinator, const PumpUntil& pumpUntil) {
    coordinator.start();
    const bool ready = pumpUntil([&] { return coordinator.connected() && coordinator.audioSettingsReady(); });
    if (!ready) {
        ADD_FAILURE() << "the coordinator did not become ready: connected=" << coordinator.connected()
                      << " audio settings=" << coordinator.audioSettingsReady();
    }
    return ready;
}

std::vector<std::string> shutDownAttachedCoordinator(const std::shared_ptr<DesktopCoordinator>& coordinator,
                                                     MurmoCoreClient* client, const PumpUntil& pumpUntil) {
    std::vector<std::string> unclean;
    if (!coordinator) {
        // Nobody else disconnects the client of a coordinator let go.
        if (client) client->disconnect();
    } else if (!coordinator->isShuttingDown()) {
        auto done = std::make_shared<bool>(false);
        coordinator->shutdown([done] { *done = true; });
        if (!pumpUntil([&] { return *done; })) unclean.emplace_back("the coordinator's shutdown did not complete");
    }
    if (client) {
        const auto& socket = client->eventSocket();
        if (socket.hasSocket() || socket.shouldReconnect()) {
            unclean.emplace_back("the coordinator's shutdown left the event socket open");
            client->disconnect();
        }
    }
    return unclean;
}

std::vector<std::string> stopStandIn(StandInEngine& engine, const PumpUntil& pumpUntil) {
    std::vector<std::string> unclean;
    if (!pumpUntil([&] { return engine.openSocketCount() == 0; })) {
        unclean.push_back("the engine still has " + std::to_string(engine.openSocketCount()) + " socket(s) open");
    }
    engine.stop();
    return unclean;
}

}  // namespace murmo::testing
