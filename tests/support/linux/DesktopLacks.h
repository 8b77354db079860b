#pragma once

// What a LinuxDesktop lacks that a test cannot wait out. The program gives
// the accessibility bus one second at start and, on a busy machine where the
// bus starts later, reports it as "not yet" while its port turns trusted once
// the bus answers; tests wait for that answer themselves, so only the other
// lacks fail them.

#include <ranges>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/LinuxDesktop.h"

namespace murmo::testing {

inline std::vector<std::string> lacksBeyondALateAccessibilityBus(const LinuxDesktop& desktop) {
    constexpr std::string_view kLateAccessibility = "focus and text (accessibility):";
    std::vector<std::string> lacks;
    for (const auto& missing : desktop.missingCapabilities()) {
        if (!missing.starts_with(kLateAccessibility)) lacks.push_back(missing);
    }
    return lacks;
}

}  // namespace murmo::testing
