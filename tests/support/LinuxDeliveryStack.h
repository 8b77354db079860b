#pragma once

// Text delivery on this session's Linux desktop, composed as the program
// composes it: one LinuxDesktop on the caller's loop, the paste engine and the
// focus text injector on its ports. Delivery shows no window, so the chrome
// and the HUD's surface are a simulated desktop's. Its preferences go to a
// folder of its own. Its bundle's program lies in `programFolder` when one is
// given: a clipboard keeper there is what the desktop hands the clipboard it
// owns to at its end, as the program's does at quit.
// Links with the Linux backends (whoever includes it includes
// "platform/linux/LinuxDesktop.h" through it).

#include <filesystem>
#include <memory>
#include <optional>

#include "coordinator/DeliveryComposition.h"
#include "platform/linux/LinuxDesktop.h"
#include "platform/sim/SequentialIdGenerator.h"
#include "platform/sim/SimDesktop.h"
#include "runtime/Environment.h"
#include "runtime/MainLoop.h"
#include "support/FixedBundle.h"
#include "support/TemporaryDirectory.h"

namespace murmo::testing {

struct LinuxDeliveryStack {
    explicit LinuxDeliveryStack(MainLoop& loop,
                                const std::optional<std::filesystem::path>& programFolder = std::nullopt)
        // Blocking calls cost the simulated chrome nothing on a real clock.
        : simulated(
              loop.clock(), [](Duration) {}, &loop),
          desktop(std::make_unique<LinuxDesktop>(loop, environmentWithin(home), bundleWithin(home, programFolder),
                                                 &openSoundGroup)),
          ports(desktop->ports(simulated.chromePorts(), simulated.hud())),
          paster(ClipboardPaster::create(clipboardPasterPorts(ports, loop, ids))),
          injector(FocusTextInjector::create(focusTextInjectorPorts(ports, loop, ids), paster)) {}
    ~LinuxDeliveryStack() { injector->shutdown(); }
    LinuxDeliveryStack(const LinuxDeliveryStack&) = delete;
    LinuxDeliveryStack& operator=(const LinuxDeliveryStack&) = delete;

    static EnvironmentMap environmentWithin(const TemporaryDirectory& home) {
        auto environment = currentEnvironment();
        environment["XDG_CONFIG_HOME"] = (home.path() / "config").string();
        return environment;
    }

    static std::shared_ptr<FixedBundle> bundleWithin(const TemporaryDirectory& home,
                                                     const std::optional<std::filesystem::path>& programFolder) {
        auto program = programFolder ? std::optional(*programFolder / "murmo") : std::nullopt;
        return std::make_shared<FixedBundle>(home.path() / "Murmo.app", std::move(program));
    }

    TemporaryDirectory home;
    SequentialIdGenerator ids;
    SimDesktop simulated;
    std::unique_ptr<LinuxDesktop> desktop;
    DesktopPorts ports;
    std::shared_ptr<ClipboardPaster> paster;
    std::shared_ptr<FocusTextInjector> injector;
};

}  // namespace murmo::testing
