#pragma once

// Finds the status item's image among its candidates, in order: a bundle
// resource by name (an SVG or PNG in the bundle's resources), an image file,
// or a symbol. Symbols are the few names the application asks for, mapped to
// freedesktop icon names and looked up in the installed icon themes; an
// unknown symbol does not load. The first candidate whose file decodes wins.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Bundle.h"
#include "platform/StatusItem.h"
#include "platform/linux/tray/TrayPixmaps.h"

namespace murmo {

struct TrayIcon {
    // Which candidate loaded.
    std::size_t candidate = 0;
    // The theme icon name for a symbol; empty otherwise.
    std::string iconName{};
    std::vector<TrayPixmap> pixmaps{};
};

class TrayIconLoader {
public:
    // `iconDataDirs`: the folders holding icons/<theme>/, as XDG_DATA_DIRS
    // lists them.
    TrayIconLoader(std::shared_ptr<const Bundle> bundle, std::vector<std::filesystem::path> iconDataDirs);

    // The data folders of the environment (XDG_DATA_HOME, XDG_DATA_DIRS or
    // their defaults).
    static std::vector<std::filesystem::path> environmentDataDirs();

    std::optional<TrayIcon> load(const std::vector<ImageSource>& candidates) const;

private:
    std::optional<std::filesystem::path> fileOf(const ImageSource& source) const;
    std::optional<std::filesystem::path> themeIconFile(const std::string& iconName) const;

    std::shared_ptr<const Bundle> bundle_;
    std::vector<std::filesystem::path> iconDataDirs_;
};

// The freedesktop icon name standing in for a symbol; none for one we do
// not know.
std::optional<std::string> freedesktopIconName(const std::string& symbol);

}  // namespace murmo
