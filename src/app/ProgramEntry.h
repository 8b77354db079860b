#pragma once

// What the `murmo` program does before and around the application, in this
// order: the delivery-smoke exit; the X display (none: one line, status 1);
// the session's one instance (a second launch hands over to the first and
// exits 0); the launch configuration; then the desktop, the main loop and the
// quit signals. Nothing before the launch configuration reserves a port or
// starts the engine. The steps before the application exists are separate
// so that their exits can be tested in-process.

#include <unistd.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "engine/MurmoLaunchConfiguration.h"
#include "platform/linux/gtk/GtkDisplay.h"
#include "runtime/Error.h"
#include "runtime/Ids.h"

namespace murmo {

inline constexpr std::string_view kDeliverySmokeNotice = "Dorvex delivery smoke is disabled in this build.\n";
inline constexpr int kDeliverySmokeStatus = 69;
inline constexpr int kConfigurationFailureStatus = 78;
// No X display, or the application cannot register.
inline constexpr int kCannotStartStatus = 1;

struct ProgramEntryServices {
    // Where the one-line diagnostics go.
    int errorOutput = STDERR_FILENO;
    std::function<Result<std::uint16_t>()> reservePort = reserveLoopbackPort;
    // Names the application and opens the toolkit on the X display
    // (GtkDisplay::open).
    std::function<Status(std::string_view applicationName)> openDisplay = GtkDisplay::open;
};

// 69, after writing the notice and nothing else, when any argument (the
// program path included) is "--delivery-smoke".
std::optional<int> deliverySmokeExit(std::span<char* const> arguments, const ProgramEntryServices& services);

// The launch configuration of a normal start, or the line saying that no
// loopback port could be reserved for the engine, written out; the caller
// then exits with kConfigurationFailureStatus.
std::optional<MurmoLaunchConfiguration> makeLaunchConfiguration(IdGenerator& ids, const ProgramEntryServices& services);

// Opens the display, or writes the line saying that the program needs an X11
// display and why it has none; the caller then exits with kCannotStartStatus.
bool openDisplay(std::string_view applicationName, const ProgramEntryServices& services);

// The whole program; returns its exit status.
int runMurmo(std::span<char* const> arguments, const ProgramEntryServices& services = {});

}  // namespace murmo
