#pragma once

// The toolkits of the test applications the linux tests type into, as a
// table: each one's program and the options GtkTestAppProcess starts it with
// (on the session's accessibility bus, or hidden from it). For test programs
// only: the programs' paths are their compile definitions (and a test source
// that includes this header depends on all three programs).

#include <array>
#include <ostream>
#include <string>
#include <string_view>

#include "support/GtkTestAppProcess.h"

namespace murmo::testing {

enum class TestToolkit { gtk4, gtk3, qt5 };

inline constexpr std::array kTestToolkits{TestToolkit::gtk4, TestToolkit::gtk3, TestToolkit::qt5};

// All three speak the GTK 4 application's line protocol.
using TestAppProcess = GtkTestAppProcess;
using TestAppWidget = GtkTestWidget;

inline std::string_view toolkitName(TestToolkit toolkit) {
    switch (toolkit) {
        case TestToolkit::gtk4: return "gtk4";
        case TestToolkit::gtk3: return "gtk3";
        case TestToolkit::qt5: return "qt5";
    }
    return "?";
}

// Test names and failure messages name the toolkit.
inline void PrintTo(TestToolkit toolkit, std::ostream* out) { *out << toolkitName(toolkit); }

inline std::string testAppPath(TestToolkit toolkit) {
    switch (toolkit) {
        case TestToolkit::gtk4: return MURMO_GTK_TEST_APP_PATH;
        case TestToolkit::gtk3: return MURMO_GTK3_TEST_APP_PATH;
        case TestToolkit::qt5: return MURMO_QT5_TEST_APP_PATH;
    }
    return {};
}

struct TestAppLaunch {
    // False: hidden from the accessibility bus.
    bool accessible = true;
    // The GTK 3 application selects all of its entry's text whenever its
    // window gets the focus (the others ignore it: GTK 4 and Qt have no such
    // option).
    bool selectAllOnFocusIn = false;
};

// How each toolkit joins the accessibility bus or stays off it: GTK 4 by
// GTK_A11Y, GTK 3 by NO_AT_BRIDGE. Qt 5.15 joins once org.a11y.Bus appears on
// the session bus when QT_LINUX_ACCESSIBILITY_ALWAYS_ON is set (or a screen
// reader is said to run), but also, whatever the environment says, whenever
// the X root window carries the bus's address (AT_SPI_BUS, which the bus
// launcher puts there): it ignores QT_ACCESSIBILITY and AT_SPI_BUS_ADDRESS. Only
// an unreachable session bus keeps it off, which the Qt application does not
// need otherwise.
inline GtkTestAppProcess::Options testAppOptions(TestToolkit toolkit, TestAppLaunch launch = {}) {
    GtkTestAppProcess::Options options;
    options.accessible = launch.accessible;
    switch (toolkit) {
        case TestToolkit::gtk4: break;  // the options' defaults
        case TestToolkit::gtk3:
            options.accessibleEnvironment = {"NO_AT_BRIDGE", "GTK_A11Y"};
            options.hiddenEnvironment = {"NO_AT_BRIDGE=1"};
            if (launch.selectAllOnFocusIn) options.arguments.emplace_back("--select-all-on-focus-in");
            break;
        case TestToolkit::qt5:
            options.accessibleEnvironment = {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1", "QT_ACCESSIBILITY"};
            options.hiddenEnvironment = {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "QT_ACCESSIBILITY=0",
                                         "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/murmo-no-session-bus"};
            break;
    }
    return options;
}

inline Result<std::unique_ptr<GtkTestAppProcess>> launchTestApp(TestToolkit toolkit, TestAppLaunch launch = {}) {
    return GtkTestAppProcess::launch(testAppPath(toolkit), testAppOptions(toolkit, launch));
}

}  // namespace murmo::testing
