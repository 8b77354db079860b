#pragma once

// The dashboard window's ports out of one desktop's ports. The program's
// composition and the dashboard's test worlds (simulated ports, or a real
// window factory over simulated ports) build the window from here, so its
// wiring is written once.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/DesktopPorts.h"
#include "runtime/Clock.h"
#include "runtime/MainLoop.h"
#include "services/NativeAppLanguage.h"
#include "services/PermissionCenter.h"
#include "shell/dashboard/DashboardWindowController.h"

namespace murmo {

struct DashboardCompositionOptions {
    MainLoop& loop;
    // The permission centre the dashboard shares with the menus.
    std::shared_ptr<PermissionCenter> permissions;
    // The system's preferred languages, most preferred first.
    std::function<std::vector<std::string>()> preferredLanguages = currentPreferredLanguages;
    // Blocks between two focus reads of another application's selection;
    // when empty, the reader's own pause (the thread sleeps).
    std::function<void(Duration)> selectionReadPause = {};
};

// `ports` and everything in `options` outlive the window.
DashboardWindowPorts composeDashboardWindow(const DesktopPorts& ports, DashboardCompositionOptions options);

}  // namespace murmo
