#include "shell/MurmoAppComposition.h"

#include <utility>

#include "shell/ApplicationServicesComposition.h"
#include "shell/dashboard/DashboardComposition.h"

namespace murmo {

MurmoAppDelegatePorts composeAppDelegate(const DesktopPorts& ports, MurmoAppCompositionOptions options) {
    auto permissions = composePermissionCenter(ports, options.loop);
    const auto bundlePath = options.bundle->bundleURL();
    return MurmoAppDelegatePorts{
        .loop = options.loop,
        .chrome = ports.chrome,
        .statusBar = ports.statusBar,
        .alerts = ports.alerts,
        .bundle = options.bundle,
        .updaters = options.updaters,
        .ids = options.ids,
        .permissions = permissions,
        .preferences =
            composePreferences(ports, PreferencesCompositionOptions{.loop = options.loop,
                                                                    .ids = options.ids,
                                                                    .preferredLanguages = options.preferredLanguages,
                                                                    .bundlePath = bundlePath}),
        .dashboard = composeDashboardWindow(
            ports,
            DashboardCompositionOptions{
                .loop = options.loop, .permissions = permissions, .preferredLanguages = options.preferredLanguages}),
        .coordinator = std::move(options.coordinator),
        .log = std::move(options.log),
    };
}

}  // namespace murmo
