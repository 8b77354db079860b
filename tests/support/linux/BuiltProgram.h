#pragma once

// The built `murmo` program in the test desktop, as a user starts it from its
// bundle, waited on by pumping the test's main context (where its tray host
// and window readers dispatch); its dashboard window read over the
// accessibility bus; and the processes it leaves behind.

#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <atspi/atspi-constants.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "support/RunningApplication.h"
#include "support/linux/MainContextPump.h"
#include "support/linux/OwnAccessibleTree.h"
#include "support/x11/XClientWindows.h"

namespace murmo::testing {

// Its dashboard's title, which names the window's frame on the bus.
inline constexpr const char* kDashboardTitle = "Dorvex";

class BuiltProgram : public RunningApplication {
public:
    // `environment`: "NAME=value" changes to the test's own ("NAME" removes).
    explicit BuiltProgram(std::vector<std::string> environment = {}, ProcessGroup group = ProcessGroup::tests)
        : RunningApplication(
              std::string(MURMO_BUNDLE_DIR) + "/Contents/MacOS/murmo", std::move(environment),
              [](const std::function<bool()>& done, std::chrono::milliseconds patience) {
                  return pumpUntil(done, patience);
              },
              group) {}
};

// The program's dashboard as the accessibility bus shows it: a frame of the
// program's accessible application named by its title. A hidden window is
// not visible, or not there at all (the toolkit leaves hidden windows out).
class ProgramDashboard {
public:
    explicit ProgramDashboard(pid_t program)
        : tree_([](const std::function<bool()>& done,
                   std::chrono::milliseconds patience) { return pumpUntil(done, patience); },
                program) {}

    // Waits until the frame is visible (and `active`: it has the focus).
    bool waitUntilShown(bool active = false, std::chrono::milliseconds patience = std::chrono::seconds(60)) {
        return tree_
            .waitFor(
                [&](const OwnAccessibleTreeSnapshot& nodes) {
                    return std::ranges::any_of(nodes, [&](const OwnAccessibleNode& node) {
                        return isShownFrame(node) && (!active || node.has(ATSPI_STATE_ACTIVE));
                    });
                },
                patience)
            .has_value();
    }

    // Waits until the program's accessible application carries `name`.
    bool waitUntilApplicationNamed(std::string_view name, std::chrono::milliseconds patience = kDesktopPatience) {
        return tree_
            .waitFor(
                [&](const OwnAccessibleTreeSnapshot& nodes) { return !nodes.empty() && nodes.front().name == name; },
                patience)
            .has_value();
    }

    // Waits until the application is on the bus with no such frame visible.
    bool waitUntilHidden(std::chrono::milliseconds patience = kDesktopPatience) {
        return tree_
            .waitFor([](const OwnAccessibleTreeSnapshot& nodes) { return std::ranges::none_of(nodes, isShownFrame); },
                     patience)
            .has_value();
    }

private:
    static bool isShownFrame(const OwnAccessibleNode& node) {
        return node.role == ATSPI_ROLE_FRAME && node.name == kDashboardTitle && node.has(ATSPI_STATE_VISIBLE);
    }

    OwnAccessibleTree tree_;
};

// The program's dashboard window as the window manager lists it, once it
// lists exactly one; 0 when it never did.
inline unsigned long managedDashboardWindow(XClientWindows& windows, pid_t program) {
    std::vector<unsigned long> found;
    pumpUntil([&] {
        found = windows.managedWindows(program, kDashboardTitle);
        return found.size() == 1;
    });
    return found.size() == 1 ? found.front() : 0;
}

// Makes this test process the parent of whatever the programs it starts leave
// running when they end (a child subreaper), so no process they start can
// escape childrenBesides.
inline bool adoptWhatProgramsLeaveBehind() { return ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }

// This process's children but `expected`, running or ended and not reaped.
inline std::vector<pid_t> childrenBesides(const std::vector<pid_t>& expected) {
    auto children = childrenOf(::getpid());
    siginfo_t ended{};
    if (::waitid(P_ALL, 0, &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid > 0)
        children.push_back(ended.si_pid);
    std::erase_if(children, [&](pid_t child) { return std::ranges::find(expected, child) != expected.end(); });
    return children;
}

}  // namespace murmo::testing
