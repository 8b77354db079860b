#include "platform/sim/SimSettingsPages.h"

namespace murmo {

bool SimSettingsPages::open(SettingsPage page) {
    openRequests_.push_back(page);
    return !missing_.contains(page);
}

void SimSettingsPages::setInstalled(SettingsPage page, bool installed) {
    if (installed) {
        missing_.erase(page);
    } else {
        missing_.insert(page);
    }
}

}  // namespace murmo
