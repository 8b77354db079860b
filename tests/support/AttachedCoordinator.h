#pragma once

// What a world whose coordinator attaches to the in-process stand-in engine
// does the same way on any desktop: attaching with the worlds' token, reading
// the operations and requests the engine saw, starting the coordinator and
// taking it down again. Each world pumps its own loop, so the waits take its
// pump: `pumpUntil(condition)` runs the loop until the condition holds or the
// world's wait limit passes, and returns the condition's last value.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "coordinator/DesktopCoordinator.h"
#include "engine/MurmoCoreClient.h"
#include "engine/MurmoLaunchConfiguration.h"
#include "stand-in-engine/StandInEngine.h"

namespace murmo::testing {

using PumpUntil = std::function<bool(const std::function<bool()>&)>;

// The stand-in the worlds attach to: the worlds' desktop token, keeping
// `recordCapacity` requests and frames for reading back.
StandInEngineOptions attachableStandInOptions(std::size_t recordCapacity);
// Starts it listening; false, with a test failure, when it cannot.
bool startStandIn(StandInEngine& engine);

// Attaching (no launch) to `engine` at its address with the worlds' token.
MurmoLaunchConfiguration attachingTo(const StandInEngine& engine);

// Every operation started (dictation, agent, pending agent), in the order
// the starts arrived, as their bodies named them.
std::vector<std::string> startedOperations(const std::vector<StandInRequest>& requests);

// Pumps until `engine` has received `count` requests matching `pattern`
// ("POST /api/v1/dictations/*/release", see RequestPattern); the count-th.
std::optional<StandInRequest> waitForEngineRequest(const StandInEngine& engine, std::string_view pattern,
                                                   std::size_t count, const PumpUntil& pumpUntil);

// Starts the coordinator and pumps until it is connected and the engine's
// audio settings have been applied; false, with a test failure, otherwise.
bool startAttachedCoordinator(DesktopCoordinator& coordinator, const PumpUntil& pumpUntil);

// Shuts `coordinator` down and waits for the shutdown to complete, then
// makes sure the client's event socket is closed (closing it if not). A null
// coordinator is one the scenario let go: its client is only disconnected.
// Returns one line per piece that did not stop by itself.
std::vector<std::string> shutDownAttachedCoordinator(const std::shared_ptr<DesktopCoordinator>& coordinator,
                                                     MurmoCoreClient* client, const PumpUntil& pumpUntil);

// Waits until the stand-in sees no socket open, then stops it. Returns a
// line when a socket stayed open.
std::vector<std::string> stopStandIn(StandInEngine& engine, const PumpUntil& pumpUntil);

}  // namespace murmo::testing
