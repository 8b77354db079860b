#pragma once

#include <set>
#include <vector>

#include "platform/SettingsPages.h"

namespace murmo {

// The simulated desktop's settings pages: every page is installed unless a
// test takes it away; every request is recorded, opened or not.
class SimSettingsPages final : public SettingsPages {
public:
    bool open(SettingsPage page) override;

    // Opening a missing page answers false.
    void setInstalled(SettingsPage page, bool installed);
    const std::vector<SettingsPage>& openRequests() const { return openRequests_; }
    void clearOpenRequests() { openRequests_.clear(); }

private:
    std::set<SettingsPage> missing_;
    std::vector<SettingsPage> openRequests_;
};

}  // namespace murmo
