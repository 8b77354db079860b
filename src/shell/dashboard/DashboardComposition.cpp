#include "shell/dashboard/DashboardComposition.h"

#include <utility>

namespace murmo {

DashboardWindowPorts composeDashboardWindow(const DesktopPorts& ports, DashboardCompositionOptions options) {
    NativeSelectionReaderPorts reader{
        .accessibility = ports.accessibility, .workspace = ports.workspace, .processInfo = ports.processInfo};
    if (options.selectionReadPause) reader.block = std::move(options.selectionReadPause);
    return DashboardWindowPorts{
        .loop = options.loop,
        .windows = ports.windows,
        .chrome = ports.chrome,
        .workspace = ports.workspace,
        .defaults = ports.defaults,
        .savePanel = ports.savePanel,
        .pasteboard = ports.pasteboard,
        .iconRenderer = ports.iconRenderer,
        .selection =
            NativeSelectionBridgePorts{.reader = std::move(reader), .preferredLanguages = options.preferredLanguages},
        .permissions = std::move(options.permissions),
        .preferredLanguages = std::move(options.preferredLanguages),
    };
}

}  // namespace murmo
