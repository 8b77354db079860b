#include "platform/unavailable/UnavailableHUDSurface.h"

#include <algorithm>

namespace murmo {

UnavailableHUDSurface::UnavailableHUDSurface(MainLoop& loop, std::string reason, std::shared_ptr<LogSink> sink)
    : loop_(loop), log_("hud", std::move(sink)), reason_(std::move(reason)) {}

void UnavailableHUDSurface::animatePanel(const HUDPanelAnimation& animation, std::function<void()> completion) {
    if (animation.frame) frame_ = *animation.frame;
    if (animation.alpha) alpha_ = *animation.alpha;
    const auto id = nextCompletion_++;
    completions_.emplace(
        id, loop_.after(std::max(animation.duration, Duration::zero()), [this, id, completion = std::move(completion)] {
            auto keep = std::move(completions_.at(id));
            completions_.erase(id);
            if (completion) completion();
        }));
}

void UnavailableHUDSurface::orderFront() {
    if (said_) return;
    said_ = true;
    log_.notice("The HUD is not available, nothing is shown: {}", logPublic(reason_));
}

}  // namespace murmo
