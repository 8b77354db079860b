#pragma once

// The services the application's surfaces share (the permission centre, the
// preferences, the updates) out of one desktop's ports. The application's
// composition builds them from here, and so do the dashboard's test worlds.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Bundle.h"
#include "platform/DesktopPorts.h"
#include "platform/Updater.h"
#include "runtime/Ids.h"
#include "runtime/MainLoop.h"
#include "services/NativeAppLanguage.h"
#include "services/NativePreferencesController.h"
#include "services/PermissionCenter.h"
#include "services/UpdateCoordinator.h"

namespace murmo {

// The one permission centre the menus and the dashboard share.
std::shared_ptr<PermissionCenter> composePermissionCenter(const DesktopPorts& ports, MainLoop& loop);

struct PreferencesCompositionOptions {
    MainLoop& loop;
    IdGenerator& ids;
    // The system's preferred languages, most preferred first.
    std::function<std::vector<std::string>()> preferredLanguages = currentPreferredLanguages;
    // The main bundle's location, named in launch-at-login failure lines.
    std::filesystem::path bundlePath = {};
};

// What the preferences controller is made from.
NativePreferencesControllerPorts composePreferences(const DesktopPorts& ports, PreferencesCompositionOptions options);

// The updates configured by `bundle`'s Info dictionary. The bundle, the
// factory and the generator outlive the coordinator.
std::shared_ptr<UpdateCoordinator> composeUpdateCoordinator(const Bundle& bundle, UpdaterFactory& updaters,
                                                            IdGenerator& ids);

}  // namespace murmo
