#include "engine/SettingsReplyMemory.h"

namespace murmo {

bool SettingsReplyMemory::admit(std::string_view body, bool mayDrop) {
    const std::scoped_lock lock(mutex_);
    if (mayDrop && onTheirWay_ == 0 && kept_ && *kept_ == body) return false;
    ++onTheirWay_;
    return true;
}

void SettingsReplyMemory::settled() {
    const std::scoped_lock lock(mutex_);
    if (onTheirWay_ > 0) --onTheirWay_;
}

void SettingsReplyMemory::keep(std::string body) {
    const std::scoped_lock lock(mutex_);
    kept_ = std::move(body);
}

void SettingsReplyMemory::forget() {
    const std::scoped_lock lock(mutex_);
    kept_.reset();
}

}  // namespace murmo
