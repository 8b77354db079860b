#include "platform/DesktopPorts.h"

namespace murmo {

DesktopPorts DesktopPorts::withChrome(const ChromePorts& other) const {
    return DesktopPorts{
        .accessibility = accessibility,
        .workspace = workspace,
        .processInfo = processInfo,
        .inputActivity = inputActivity,
        .pasteboard = pasteboard,
        .eventPoster = eventPoster,
        .userInputWatch = userInputWatch,
        .defaults = defaults,
        .chrome = other.chrome,
        .savePanel = other.savePanel,
        .alerts = other.alerts,
        .statusBar = other.statusBar,
        .windows = other.windows,
        .loginItem = loginItem,
        .speechSynthesizer = speechSynthesizer,
        .hud = hud,
        .textMeasure = textMeasure,
        .iconRenderer = iconRenderer,
        .keyTap = keyTap,
        .audioEngines = audioEngines,
        .audioDevices = audioDevices,
        .microphonePermission = microphonePermission,
        .cuePlayers = cuePlayers,
    };
}

DesktopPorts DesktopPorts::withHUD(HUDSurface& other) const {
    return DesktopPorts{
        .accessibility = accessibility,
        .workspace = workspace,
        .processInfo = processInfo,
        .inputActivity = inputActivity,
        .pasteboard = pasteboard,
        .eventPoster = eventPoster,
        .userInputWatch = userInputWatch,
        .defaults = defaults,
        .chrome = chrome,
        .savePanel = savePanel,
        .alerts = alerts,
        .statusBar = statusBar,
        .windows = windows,
        .loginItem = loginItem,
        .speechSynthesizer = speechSynthesizer,
        .hud = other,
        .textMeasure = textMeasure,
        .iconRenderer = iconRenderer,
        .keyTap = keyTap,
        .audioEngines = audioEngines,
        .audioDevices = audioDevices,
        .microphonePermission = microphonePermission,
        .cuePlayers = cuePlayers,
    };
}

}  // namespace murmo
