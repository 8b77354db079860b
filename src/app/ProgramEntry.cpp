#include "app/ProgramEntry.h"

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "app/MurmoDesktop.h"
#include "platform/linux/bundle/FileSystemBundle.h"
#include "platform/linux/gtk/GtkApplicationInstance.h"
#include "platform/linux/webkit/WebKitMemoryMonitors.h"
#include "runtime/QuitSignals.h"
#include "runtime/SignalWatch.h"
#include "runtime/SystemClock.h"
#include "runtime/SystemIdGenerator.h"
#include "runtime/TimingStage.h"
#include "runtime/glib/GLibLoop.h"

namespace murmo {

namespace {

// The application's identifier when the bundle names none.
constexpr std::string_view kFallbackApplicationID = "local.murmo.dev";

void writeLine(int fd, std::string_view text) {
    while (!text.empty()) {
        const auto written = ::write(fd, text.data(), text.size());
        if (written <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace

std::optional<int> deliverySmokeExit(std::span<char* const> arguments, const ProgramEntryServices& services) {
    for (const char* argument : arguments) {
        if (argument && std::string_view(argument) == "--delivery-smoke") {
            // Straight to the descriptor: nothing else of the program runs.
            writeLine(services.errorOutput, kDeliverySmokeNotice);
            return kDeliverySmokeStatus;
        }
    }
    return std::nullopt;
}

std::optional<MurmoLaunchConfiguration> makeLaunchConfiguration(IdGenerator& ids,
                                                                const ProgramEntryServices& services) {
    auto configuration = MurmoLaunchConfiguration::isolatedManaged(
        MurmoLaunchConfigurationServices{.ids = ids, .reservePort = services.reservePort});
    if (configuration) return std::move(*configuration);
    writeLine(services.errorOutput, "murmo: no loopback port could be reserved for the Dorvex core; not starting.\n");
    return std::nullopt;
}

bool openDisplay(std::string_view applicationName, const ProgramEntryServices& services) {
    const auto opened = services.openDisplay(applicationName);
    if (opened) return true;
    writeLine(services.errorOutput,
              "murmo: needs an X11 display and has none: " + opened.error().message + "; not starting.\n");
    return false;
}

namespace {

// The name a person knows the application by, from the bundle.
std::string displayNameOf(const Bundle& bundle) {
    const auto info = bundle.infoDictionary();
    if (info && info->contains("CFBundleName") && (*info)["CFBundleName"].is_string()) {
        return (*info)["CFBundleName"].get<std::string>();
    }
    return "Murmo";
}

// The session's one instance, or nothing after saying why it cannot be.
std::unique_ptr<GtkApplicationInstance> registerInstance(const Bundle& bundle, const ProgramEntryServices& services) {
    auto instance = GtkApplicationInstance::registerInSession(
        bundle.bundleIdentifier().value_or(std::string(kFallbackApplicationID)));
    if (!instance) {
        writeLine(services.errorOutput, "murmo: " + instance.error().message + "; not starting.\n");
        return nullptr;
    }
    if ((*instance)->role() == ApplicationInstanceRole::withoutSessionBus) {
        writeLine(services.errorOutput,
                  "murmo: no session bus: a Murmo already running cannot be found, so this one runs on its own, "
                  "without a tray.\n");
    }
    return std::move(*instance);
}

// One debug line per step of the start, so a slow start shows where it goes.
void markStartStage(std::string_view stage, MonotonicTime at = SystemClock::shared().now()) {
    logTimingStage(Logger("start"), stage, at);
}

}  // namespace

int runMurmo(std::span<char* const> arguments, const ProgramEntryServices& services) {
    switchOffWebKitMemoryMonitors();
    if (const auto status = deliverySmokeExit(arguments, services)) return *status;
    // Written once the display opened: a program that cannot start says so
    // in its one line and nothing else.
    const auto enteredAt = SystemClock::shared().now();
    const std::shared_ptr<const Bundle> bundle = FileSystemBundle::mainBundle();
    if (!openDisplay(displayNameOf(*bundle), services)) return kCannotStartStatus;
    markStartStage("start_entered", enteredAt);
    markStartStage("start_display_opened");

    const auto instance = registerInstance(*bundle, services);
    if (!instance) return kCannotStartStatus;
    // The running one shows its dashboard; this one has nothing to do.
    if (instance->role() == ApplicationInstanceRole::handedOver) return 0;
    markStartStage("start_instance_registered");

    SystemIdGenerator ids;
    auto configuration = makeLaunchConfiguration(ids, services);
    if (!configuration) return kConfigurationFailureStatus;

    GLibLoop loop;
    MurmoDesktop desktop(loop, std::move(*configuration), instance->application(), bundle);
    for (const auto& missing : desktop.missingCapabilities()) {
        writeLine(services.errorOutput, "murmo: " + missing + "; not available.\n");
    }
    for (const auto& limit : desktop.sessionLimits()) writeLine(services.errorOutput, "murmo: " + limit + ".\n");
    // A quit from a terminal or the session manager runs the same handshake
    // as the menu's Quit. main() held the signals before any thread began,
    // so they wait here (one that came during the start included) and in
    // WebKit's helpers, which a signal to the whole process group must not
    // end before the page is asked.
    SignalWatch signals(loop, quitSignals(), [&desktop](int) { desktop.terminate(); });
    if (!signals.watching()) {
        writeLine(services.errorOutput, "murmo: cannot watch for quit signals; they end the program at once.\n");
        const sigset_t held = quitSignals();
        ::pthread_sigmask(SIG_UNBLOCK, &held, nullptr);
    }
    desktop.launch();
    markStartStage("start_launched");
    // The loop's first turn also runs what the launch queued (the tray's bus
    // replies among it, after whatever the toolkit and the web view do first).
    loop.post([] { markStartStage("start_first_turn"); });
    loop.run();
    return 0;
}

}  // namespace murmo
