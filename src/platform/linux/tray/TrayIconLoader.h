#pragma once

// Finds the status item's image among its candidates, in order: a bundle
// resource by name (an SVG or PNG in the bundle's resources), an image file,
// or a symbol. Symbols are the few names the application asks for, mapped to
// freedesktop icon names and looked up in the installed icon themes; an
// unknown symbol does not load. The first candidate whose file decodes wins.
//
// A tray shows an icon two ways: by theme name, which hosts recolour to their
// panel's text colour when it is a "-symbolic" one, and by pixmaps, drawn as
// they are. A template image (drawn in the menu bar's own colour) is the
// symbolic kind: for a bundle resource "<name>", the bundle's icon folder
// holds "<name>-symbolic" and its half-strength "<name>-dimmed-symbolic" for
// an item that appears disabled, while the resource itself is drawn to read
// on dark and light panels alike for the pixmaps. A symbol is a theme's own
// symbolic icon, with no dimmed form.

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
    // The theme icon name; empty when the image has none.
    std::string iconName{};
    // The name shown while the item appears disabled; empty: pixmaps only.
    std::string dimmedIconName{};
    // Where the names are found besides the installed themes; empty for
    // those alone.
    std::filesystem::path iconThemePath{};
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

    // `isTemplate`: the image is to be drawn in the panel's colour.
    std::optional<TrayIcon> load(const std::vector<ImageSource>& candidates, bool isTemplate) const;

private:
    std::optional<std::filesystem::path> fileOf(const ImageSource& source) const;
    // The bundle's symbolic names for resource `name`, when its icon folder
    // has both.
    void nameBundleSymbolicIcon(const std::string& name, TrayIcon& icon) const;
    std::optional<std::filesystem::path> themeIconFile(const std::string& iconName) const;

    std::shared_ptr<const Bundle> bundle_;
    std::vector<std::filesystem::path> iconDataDirs_;
};

// The freedesktop icon name standing in for a symbol; none for one we do
// not know.
std::optional<std::string> freedesktopIconName(const std::string& symbol);

}  // namespace murmo
