#include "adapters/BeastSettingsPollTicker.h"

#include <utility>

namespace murmo {

BeastSettingsPollTicker::BeastSettingsPollTicker(std::shared_ptr<BeastCoreTransport> transport)
    : transport_(std::move(transport)) {}

BeastSettingsPollTicker::~BeastSettingsPollTicker() { stop(); }

void BeastSettingsPollTicker::start(Duration interval, Tick tick) {
    std::uint64_t generation = 0;
    {
        const std::scoped_lock lock(ticking_->mutex);
        generation = ++ticking_->generation;
        ticking_->tick = std::move(tick);
    }
    transport_->repeat(interval, [ticking = ticking_, generation] {
        const std::scoped_lock lock(ticking->mutex);
        if (ticking->generation != generation) return false;
        ticking->tick();
        return true;
    });
}

void BeastSettingsPollTicker::stop() {
    // Taken after a tick under way let go of it: nothing ticks once this returns.
    const std::scoped_lock lock(ticking_->mutex);
    ++ticking_->generation;
    ticking_->tick = nullptr;
}

}  // namespace murmo
