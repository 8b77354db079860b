#pragma once

// The built program with its dashboard shown, its engine connected, and the
// test as its tray host; the page's tree on the accessibility bus, and the
// web processes that serve it.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <atspi/atspi-constants.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/RunningApplication.h"
#include "support/linux/BuiltProgram.h"
#include "support/linux/ProgramTray.h"

namespace murmo::testing {

inline constexpr std::string_view kConnected = "Core connected  •  ";
inline constexpr auto kQuitPatience = std::chrono::seconds(60);
// The first page load waits for a web process to start.
inline constexpr auto kPagePatience = std::chrono::seconds(60);
inline constexpr const char* kKeepOpen = "Keep me open";

// Every process below `root`, depth first.
inline std::vector<pid_t> descendantsOf(pid_t root) {
    std::vector<pid_t> found;
    for (const pid_t child : childrenOf(root)) {
        found.push_back(child);
        std::ranges::copy(descendantsOf(child), std::back_inserter(found));
    }
    return found;
}

inline std::string commandNameOf(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// The web processes the program's view runs (inside its sandbox).
inline std::vector<pid_t> webProcessesOf(pid_t program) {
    auto processes = descendantsOf(program);
    // The kernel cuts command names at 15 characters.
    std::erase_if(processes, [](pid_t pid) { return !commandNameOf(pid).starts_with("WebKitWebProces"); });
    return processes;
}

inline bool isPageText(const OwnAccessibleNode& node) { return node.name.find("stand-in") != std::string::npos; }

inline std::string describe(const OwnAccessibleTreeSnapshot& nodes) {
    std::string text;
    for (const auto& node : nodes) text += std::to_string(node.role) + " '" + node.name + "'\n";
    return text;
}

class ProgramDashboardPageTest : public ::testing::Test {
protected:
    explicit ProgramDashboardPageTest(ProcessGroup group = ProcessGroup::tests) : app{{"LANGUAGE=en"}, group} {}

    void SetUp() override {
        ASSERT_TRUE(host.startWatcher()) << "the test bus never gave the host the watcher's name";
        ASSERT_GT(app.pid(), 0);
        ASSERT_TRUE(tray.waitForItem()) << "the program's item never registered\n" << app.standardError();
        ASSERT_TRUE(tray.waitForStatusLine(kConnected)) << app.standardError();
        ASSERT_TRUE(dashboard.waitUntilShown()) << app.standardError();
    }

    // The tree once the page's text is in it; the tree last read on failure.
    std::optional<OwnAccessibleTreeSnapshot> waitForPage() {
        return page.waitFor([](const auto& nodes) { return std::ranges::any_of(nodes, isPageText); }, kPagePatience);
    }

    // Waits until the page's check box `label` is there and `also` holds.
    std::optional<OwnAccessibleNode> pageBox(std::string_view label,
                                             const std::function<bool(const OwnAccessibleNode&)>& also) {
        const auto matches = [&](const OwnAccessibleNode& node) {
            return node.role == ATSPI_ROLE_CHECK_BOX && node.name == label && also(node);
        };
        const auto nodes =
            page.waitFor([&](const auto& nodes) { return std::ranges::any_of(nodes, matches); }, kPagePatience);
        if (!nodes) return std::nullopt;
        return *std::ranges::find_if(*nodes, matches);
    }

    // Clicks the "Keep me open" box and waits until it reads `checked`.
    void setKeepOpen(bool checked) { setBox(kKeepOpen, checked); }

    // Clicks the page's check box `label` and waits until it reads `checked`.
    void setBox(std::string_view label, bool checked) {
        const auto box = pageBox(label, [](const auto&) { return true; });
        ASSERT_TRUE(box) << "no check box \"" << label << "\" in the dashboard's tree:\n"
                         << describe(
                                page.waitFor([](const auto&) { return true; }).value_or(OwnAccessibleTreeSnapshot{}))
                         << app.standardError();
        if (box->has(ATSPI_STATE_CHECKED) == checked) return;
        ASSERT_TRUE(page.doFirstAction(*box)) << "the bus refused the box's click";
        EXPECT_TRUE(pageBox(label, [&](const auto& node) { return node.has(ATSPI_STATE_CHECKED) == checked; }))
            << "the box \"" << label << "\" never turned " << (checked ? "on" : "off");
    }

    StatusNotifierHost host;
    BuiltProgram app;
    ProgramTray tray{host, app.pid()};
    ProgramDashboard dashboard{app.pid()};
    static bool pump(const std::function<bool()>& done, std::chrono::milliseconds patience) {
        return pumpUntil(done, patience);
    }

    OwnAccessibleTree window{pump, app.pid()};
    OwnAccessibleTree page = OwnAccessibleTree::webPage(pump);
};

}  // namespace murmo::testing
