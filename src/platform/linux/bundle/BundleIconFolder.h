#pragma once

// The bundle's own icons: Resources/icons, laid out as a freedesktop icon
// theme folder (hicolor/scalable/<context>/<name>.svg), so that a tray host
// can take it as an item's IconThemePath and GTK as a search path of its icon
// theme. It holds the tray's symbolic icons and the application's icon, named
// by the bundle identifier.

#include <filesystem>
#include <optional>

#include "platform/Bundle.h"

namespace murmo {

// The folder, when the bundle has one.
std::optional<std::filesystem::path> bundleIconFolder(const Bundle& bundle);

}  // namespace murmo
