#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "adapters/BeastCoreTransport.h"
#include "engine/SettingsPollTicker.h"

namespace murmo {

// Ticks on the engine transport's I/O thread, where the poll's requests go
// out anyway: an idle tick wakes that one thread, and its requests leave
// without waking another. A tick must not block for long: it holds up the
// engine's traffic, and a stop waits for it.
class BeastSettingsPollTicker final : public SettingsPollTicker {
public:
    explicit BeastSettingsPollTicker(std::shared_ptr<BeastCoreTransport> transport);
    ~BeastSettingsPollTicker() override;
    BeastSettingsPollTicker(const BeastSettingsPollTicker&) = delete;
    BeastSettingsPollTicker& operator=(const BeastSettingsPollTicker&) = delete;

    void start(Duration interval, Tick tick) override;
    void stop() override;

private:
    // Shared with the transport's repeating call, which may come once more
    // after a stop (and after the ticker is gone) and then ends.
    struct Ticking {
        std::mutex mutex;
        // Raised by every start and stop: a repeat of an older one ends.
        std::uint64_t generation = 0;  // guarded by mutex
        Tick tick;                     // guarded by mutex, called under it
    };

    std::shared_ptr<BeastCoreTransport> transport_;
    std::shared_ptr<Ticking> ticking_ = std::make_shared<Ticking>();
};

}  // namespace murmo
