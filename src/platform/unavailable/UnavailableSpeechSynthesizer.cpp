#include "platform/unavailable/UnavailableSpeechSynthesizer.h"

namespace murmo {

UnavailableSpeechSynthesizer::UnavailableSpeechSynthesizer(std::string reason, std::shared_ptr<LogSink> sink)
    : log_("speech", std::move(sink)), reason_(std::move(reason)) {}

void UnavailableSpeechSynthesizer::speak(SpeechUtterance) {
    if (said_) return;
    said_ = true;
    log_.notice("Speech is not spoken: {}", logPublic(reason_));
}

std::optional<std::string> UnavailableSpeechSynthesizer::voiceWithIdentifier(std::string_view) const {
    return std::nullopt;
}

std::optional<std::string> UnavailableSpeechSynthesizer::voiceForLanguage(std::string_view) const {
    return std::nullopt;
}

}  // namespace murmo
