#include "platform/linux/tray/TrayIconLoader.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "platform/linux/bundle/BundleIconFolder.h"

namespace murmo {

namespace fs = std::filesystem;

namespace {

// The themes looked in, the desktop's usual one before the fallback of all.
constexpr std::array<std::string_view, 2> kIconThemes{"Adwaita", "hicolor"};
constexpr std::array<std::string_view, 3> kIconFileEndings{".svg", ".png", ".symbolic.png"};
constexpr std::array<std::string_view, 2> kResourceExtensions{"svg", "png"};
// Where the bundle's icon folder keeps the tray's symbolic icons.
constexpr std::string_view kBundleStatusIcons = "hicolor/scalable/status";

bool isDirectory(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

bool isFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

std::vector<fs::path> subdirectories(const fs::path& folder) {
    std::vector<fs::path> folders;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (isDirectory(entry.path())) folders.push_back(entry.path());
    }
    // Scalable first: it renders sharply at every size.
    std::ranges::sort(folders, [](const fs::path& a, const fs::path& b) {
        const bool aScalable = a.filename() == "scalable";
        const bool bScalable = b.filename() == "scalable";
        return aScalable != bScalable ? aScalable : a < b;
    });
    return folders;
}

}  // namespace

std::optional<std::string> freedesktopIconName(const std::string& symbol) {
    static const std::array<std::pair<std::string_view, std::string_view>, 3> kNames{{
        {"waveform.circle.fill", "audio-input-microphone-symbolic"},
        {"waveform", "audio-input-microphone-symbolic"},
        {"mic.fill", "audio-input-microphone-symbolic"},
    }};
    for (const auto& [name, iconName] : kNames) {
        if (name == symbol) return std::string(iconName);
    }
    return std::nullopt;
}

TrayIconLoader::TrayIconLoader(std::shared_ptr<const Bundle> bundle, std::vector<fs::path> iconDataDirs)
    : bundle_(std::move(bundle)), iconDataDirs_(std::move(iconDataDirs)) {}

std::vector<fs::path> TrayIconLoader::environmentDataDirs() {
    std::vector<fs::path> dirs{g_get_user_data_dir()};
    for (auto dir = g_get_system_data_dirs(); dir && *dir; ++dir) dirs.emplace_back(*dir);
    return dirs;
}

std::optional<TrayIcon> TrayIconLoader::load(const std::vector<ImageSource>& candidates, bool isTemplate) const {
    for (std::size_t index = 0; index < candidates.size(); ++index) {
        const auto& source = candidates[index];
        const auto file = fileOf(source);
        if (!file) continue;
        auto pixmaps = renderTrayPixmaps(*file);
        if (!pixmaps) continue;
        TrayIcon icon{.candidate = index, .pixmaps = std::move(*pixmaps)};
        if (source.kind == ImageSource::Kind::symbol) icon.iconName = *freedesktopIconName(source.name);
        if (source.kind == ImageSource::Kind::bundleResource && isTemplate) nameBundleSymbolicIcon(source.name, icon);
        return icon;
    }
    return std::nullopt;
}

void TrayIconLoader::nameBundleSymbolicIcon(const std::string& name, TrayIcon& icon) const {
    const auto folder = bundle_ ? bundleIconFolder(*bundle_) : std::nullopt;
    if (!folder) return;
    const std::string iconName = name + "-symbolic";
    const std::string dimmedIconName = name + "-dimmed-symbolic";
    const auto icons = *folder / kBundleStatusIcons;
    if (!isFile(icons / (iconName + ".svg")) || !isFile(icons / (dimmedIconName + ".svg"))) return;
    icon.iconName = iconName;
    icon.dimmedIconName = dimmedIconName;
    icon.iconThemePath = *folder;
}

std::optional<fs::path> TrayIconLoader::fileOf(const ImageSource& source) const {
    switch (source.kind) {
        case ImageSource::Kind::bundleResource:
            if (!bundle_) return std::nullopt;
            for (const auto extension : kResourceExtensions) {
                if (auto file = bundle_->urlForResource(source.name, extension)) return file;
            }
            return std::nullopt;
        case ImageSource::Kind::file:
            if (!isFile(source.path)) return std::nullopt;
            return source.path;
        case ImageSource::Kind::symbol:
            if (const auto iconName = freedesktopIconName(source.name)) return themeIconFile(*iconName);
            return std::nullopt;
    }
    return std::nullopt;
}

// <data dir>/icons/<theme>/<size>/<context>/<name><ending>
std::optional<fs::path> TrayIconLoader::themeIconFile(const std::string& iconName) const {
    for (const auto& dataDir : iconDataDirs_) {
        for (const auto theme : kIconThemes) {
            const auto themeDir = dataDir / "icons" / theme;
            if (!isDirectory(themeDir)) continue;
            for (const auto& sizeDir : subdirectories(themeDir)) {
                for (const auto& contextDir : subdirectories(sizeDir)) {
                    for (const auto ending : kIconFileEndings) {
                        auto file = contextDir / (iconName + std::string(ending));
                        if (isFile(file)) return file;
                    }
                }
            }
        }
    }
    return std::nullopt;
}

}  // namespace murmo
