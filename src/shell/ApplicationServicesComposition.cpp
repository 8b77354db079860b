#include "shell/ApplicationServicesComposition.h"

#include <utility>

#include "services/MurmoUpdateConfiguration.h"

namespace murmo {

std::shared_ptr<PermissionCenter> composePermissionCenter(const DesktopPorts& ports, MainLoop& loop) {
    return PermissionCenter::create(PermissionCenterPorts{.loop = loop,
                                                          .microphone = *ports.microphonePermission,
                                                          .accessibility = ports.accessibility,
                                                          .keyTap = *ports.keyTap,
                                                          .eventPoster = ports.eventPoster,
                                                          .settingsPages = ports.settingsPages});
}

NativePreferencesControllerPorts composePreferences(const DesktopPorts& ports, PreferencesCompositionOptions options) {
    return NativePreferencesControllerPorts{.loop = options.loop,
                                            .defaults = ports.defaults,
                                            .chrome = ports.chrome,
                                            .loginItem = ports.loginItem,
                                            .ids = options.ids,
                                            .preferredLanguages = std::move(options.preferredLanguages),
                                            .bundlePath = std::move(options.bundlePath)};
}

std::shared_ptr<UpdateCoordinator> composeUpdateCoordinator(const Bundle& bundle, UpdaterFactory& updaters,
                                                            IdGenerator& ids) {
    return std::make_shared<UpdateCoordinator>(MurmoUpdateConfiguration::fromBundle(bundle), bundle, updaters, ids);
}

}  // namespace murmo
