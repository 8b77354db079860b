#pragma once

// The tray of a session without a session bus to reach one: never
// available, so nothing relies on it to bring the application back. Its
// items take every call and show nothing.

#include "platform/StatusItem.h"

namespace murmo {

class UnavailableStatusBar final : public StatusBar {
public:
    std::unique_ptr<StatusItem> makeSquareStatusItem() override;
    bool isAvailable() const override { return false; }
    // An empty handle: availability never changes.
    ObserverHandle observeAvailability(std::function<void(bool)> onChange) override;
};

}  // namespace murmo
