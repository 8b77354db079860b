#include "platform/unavailable/UnavailableCuePlayerFactory.h"

namespace murmo {

namespace {

class SilentCuePlayer final : public CuePlayer {
public:
    explicit SilentCuePlayer(std::shared_ptr<UnavailableCuePlayerFactory::Silence> silence)
        : silence_(std::move(silence)) {}

    void setVolume(float) override {}
    bool prepareToPlay() override { return false; }
    bool play() override {
        silence_->sayOnce();
        return false;
    }
    void stop() override {}
    void setCurrentTime(Duration) override {}
    bool isPlaying() const override { return false; }

private:
    std::shared_ptr<UnavailableCuePlayerFactory::Silence> silence_;
};

}  // namespace

void UnavailableCuePlayerFactory::Silence::sayOnce() {
    if (said.exchange(true)) return;
    log.notice("Cues are not played: {}", logPublic(reason));
}

UnavailableCuePlayerFactory::UnavailableCuePlayerFactory(std::string reason, std::shared_ptr<LogSink> sink)
    : silence_(std::make_shared<Silence>(Logger("cues", std::move(sink)), std::move(reason))) {}

std::unique_ptr<CuePlayer> UnavailableCuePlayerFactory::makePlayer(const std::filesystem::path&) {
    return std::make_unique<SilentCuePlayer>(silence_);
}

}  // namespace murmo
