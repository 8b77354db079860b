#include "platform/unavailable/UnavailableStatusBar.h"

namespace murmo {

namespace {

class UnshownStatusItem final : public StatusItem {
public:
    std::optional<std::size_t> setImage(const StatusItemImage&) override { return std::nullopt; }
    void setAppearsDisabled(bool) override {}
    void setMenu(Menu) override {}
    void setHandlers(StatusItemHandlers) override {}
};

}  // namespace

std::unique_ptr<StatusItem> UnavailableStatusBar::makeSquareStatusItem() {
    return std::make_unique<UnshownStatusItem>();
}

ObserverHandle UnavailableStatusBar::observeAvailability(std::function<void(bool)>) { return {}; }

}  // namespace murmo
