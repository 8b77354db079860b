#pragma once

// The speech synthesiser of a desktop without a sound server (or without a
// speech engine): it has no voice and never speaks. The first utterance it
// is asked to say is dropped with a notice on the log, with why; later ones
// are dropped quietly.

#include <memory>
#include <string>

#include "platform/SpeechSynthesizer.h"
#include "runtime/Logger.h"

namespace murmo {

class UnavailableSpeechSynthesizer final : public SpeechSynthesizer {
public:
    // `reason`: why there is no speech, for the notice. Without a sink the
    // notice goes to standard error.
    explicit UnavailableSpeechSynthesizer(std::string reason, std::shared_ptr<LogSink> sink = nullptr);

    bool isSpeaking() const override { return false; }
    bool isPaused() const override { return false; }
    void speak(SpeechUtterance utterance) override;
    void stopSpeakingImmediately() override {}
    std::optional<std::string> voiceWithIdentifier(std::string_view identifier) const override;
    std::optional<std::string> voiceForLanguage(std::string_view language) const override;

private:
    Logger log_;
    std::string reason_;
    bool said_ = false;
};

}  // namespace murmo
