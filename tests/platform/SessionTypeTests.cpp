// A Wayland session is told by the session's environment, whichever of the
// two variables says so.

#include "platform/linux/xdg/SessionType.h"

#include <gtest/gtest.h>

namespace murmo {
namespace {

TEST(SessionTypeTest, TheEnvironmentTellsAWaylandSession) {
    const struct {
        EnvironmentMap environment;
        bool wayland;
    } rows[] = {
        {{}, false},
        {{{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "x11"}}, false},
        {{{"WAYLAND_DISPLAY", ""}, {"XDG_SESSION_TYPE", "tty"}}, false},
        {{{"WAYLAND_DISPLAY", "wayland-0"}}, true},
        {{{"XDG_SESSION_TYPE", "wayland"}, {"DISPLAY", ":0"}}, true},
        {{{"WAYLAND_DISPLAY", "wayland-1"}, {"XDG_SESSION_TYPE", "wayland"}}, true},
    };
    for (const auto& row : rows) {
        std::string described;
        for (const auto& [name, value] : row.environment) described += name + "=" + value + " ";
        EXPECT_EQ(isWaylandSession(row.environment), row.wayland) << described;
    }
}

}  // namespace
}  // namespace murmo
