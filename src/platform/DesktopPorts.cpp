#include "platform/DesktopPorts.h"

namespace murmo {

DesktopPorts DesktopPorts::withChromeAndHUD(const ChromePorts& otherChrome, HUDSurface& otherHUD) const {
    return DesktopPorts{
        .accessibility = accessibility,
        .workspace = workspace,
        .processInfo = processInfo,
        .inputActivity = inputActivity,
        .pasteboard = pasteboard,
        .eventPoster = eventPoster,
        .userInputWatch = userInputWatch,
        .defaults = defaults,
        .chrome = otherChrome.chrome,
        .savePanel = otherChrome.savePanel,
        .alerts = otherChrome.alerts,
        .statusBar = otherChrome.statusBar,
        .windows = otherChrome.windows,
        .loginItem = loginItem,
        .speechSynthesizer = speechSynthesizer,
        .hud = otherHUD,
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
