#include "app/MurmoDesktop.h"

#include <algorithm>
#include <iterator>

#include "adapters/BeastCoreTransport.h"
#include "adapters/BeastSettingsPollTicker.h"
#include "adapters/PosixChildProcess.h"
#include "coordinator/DesktopCoordinatorComposition.h"
#include "input/VoiceProcessingAudioCapture.h"
#include "platform/linux/gtk/GtkHUDSurface.h"
#include "platform/linux/sound/SoundModuleLoader.h"
#include "platform/unavailable/UnavailableHUDSurface.h"
#include "runtime/Environment.h"
#include "runtime/SerialQueue.h"
#include "runtime/StderrLogSink.h"
#include "runtime/TimingStage.h"
#include "services/NativeAppLanguage.h"
#include "shell/MurmoAppComposition.h"

namespace murmo {

namespace {

// The user's locale as "tr_TR", from the most preferred language.
std::string currentLocaleIdentifier() {
    const auto preferred = currentPreferredLanguages();
    if (preferred.empty()) return "en_US";
    auto identifier = preferred.front();
    std::ranges::replace(identifier, '-', '_');
    return identifier;
}

// The HUD's panel on GTK, else one that shows nothing and says why.
std::unique_ptr<HUDSurface> openHUDSurface(MainLoop& loop, std::shared_ptr<X11RawInputListener> rawInput) {
    auto panel = GtkHUDSurface::create(loop, std::move(rawInput));
    if (panel) return std::move(*panel);
    return std::make_unique<UnavailableHUDSurface>(loop, panel.error().message);
}

}  // namespace

DesktopCoordinatorDependencies composeProgramCoordinator(const DesktopPorts& ports, MainLoop& loop,
                                                         std::shared_ptr<IdGenerator> ids,
                                                         std::shared_ptr<LogSink> logSink,
                                                         std::shared_ptr<const Bundle> bundle) {
    // The poll's ticks run on the client's I/O thread, where its requests go.
    auto clientTransport = std::make_shared<BeastCoreTransport>(logSink);
    auto settingsPollTicker = std::make_shared<BeastSettingsPollTicker>(clientTransport);
    return composeDesktopCoordinator(
        ports,
        DesktopCoordinatorCompositionOptions{
            .loop = loop,
            .ids = std::move(ids),
            .logSink = logSink,
            .bundle = bundle,
            .preferredLanguages = currentPreferredLanguages,
            .currentLocaleIdentifier = currentLocaleIdentifier,
            .supervisor = CoreProcessSupervisorServices{.loop = loop,
                                                        .mainBundle = bundle,
                                                        .launcher = PosixChildProcess::launcher(),
                                                        .transport = std::make_shared<BeastCoreTransport>()},
            .clientTransport = std::move(clientTransport),
            .audioRecoveryQueue = std::make_shared<SerialQueue>(VoiceProcessingAudioCapture::kRecoveryQueueLabel),
            .settingsPollTicker = std::move(settingsPollTicker),
        });
}

MurmoDesktop::MurmoDesktop(GLibLoop& loop, MurmoLaunchConfiguration configuration, GtkApplication* application,
                           std::shared_ptr<const Bundle> bundle)
    : bundle_(std::move(bundle)),
      // Sound comes from its module, loaded on the sound group's own thread.
      desktop_(loop, currentEnvironment(), bundle_, &openSoundGroupBesideProgram),
      chrome_(LinuxChrome::Parts{
          .loop = loop,
          .application = application,
          .defaults = desktop_.defaults(),
          .bundle = bundle_,
          .endRunLoop = [&loop] { loop.quit(); },
      }) {
    const Logger log("start");
    logTimingStage(log, "start_chrome_opened", loop.clock().now());
    hud_ = openHUDSurface(loop, desktop_.rawInput());
    logTimingStage(log, "start_hud_opened", loop.clock().now());
    const auto ports = desktop_.ports(chrome_.ports(), *hud_);

    auto coordinator = composeProgramCoordinator(ports, loop, ids_, StderrLogSink::shared(), bundle_);
    logTimingStage(log, "start_coordinator_composed", loop.clock().now());

    delegate_ = MurmoAppDelegate::create(std::move(configuration),
                                         composeAppDelegate(ports, MurmoAppCompositionOptions{
                                                                       .loop = loop,
                                                                       .bundle = bundle_,
                                                                       .updaters = updaters_,
                                                                       .ids = *ids_,
                                                                       .coordinator = std::move(coordinator),
                                                                   }));
}

MurmoDesktop::~MurmoDesktop() = default;

std::vector<std::string> MurmoDesktop::missingCapabilities() const {
    auto missing = desktop_.missingCapabilities();
    std::ranges::copy(chrome_.missingCapabilities(), std::back_inserter(missing));
    return missing;
}

void MurmoDesktop::launch() { delegate_->applicationDidFinishLaunching(); }

void MurmoDesktop::terminate() { chrome_.chrome().terminate(); }

}  // namespace murmo
