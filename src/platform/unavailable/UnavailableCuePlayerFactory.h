#pragma once

// Cue players of a desktop without a sound server. Each file gets a player
// (the cue exists; there is nowhere to play it), which never plays: prepare
// and play answer false and it is never playing. The first cue asked to play
// says so once, as a notice on the log, with why.

#include <atomic>
#include <memory>
#include <string>

#include "platform/CuePlayer.h"
#include "runtime/Logger.h"

namespace murmo {

class UnavailableCuePlayerFactory final : public CuePlayerFactory {
public:
    // `reason`: why there is no sound, for the notice. Without a sink the
    // notice goes to standard error.
    explicit UnavailableCuePlayerFactory(std::string reason, std::shared_ptr<LogSink> sink = nullptr);

    std::unique_ptr<CuePlayer> makePlayer(const std::filesystem::path& file) override;

    // What the players share: the notice, said once between them all.
    struct Silence {
        Logger log;
        std::string reason;
        std::atomic<bool> said{false};
        void sayOnce();
    };

private:
    std::shared_ptr<Silence> silence_;
};

}  // namespace murmo
