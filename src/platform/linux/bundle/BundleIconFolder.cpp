#include "platform/linux/bundle/BundleIconFolder.h"

namespace murmo {

std::optional<std::filesystem::path> bundleIconFolder(const Bundle& bundle) {
    const auto resources = bundle.resourceURL();
    if (!resources) return std::nullopt;
    auto folder = *resources / "icons";
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) return std::nullopt;
    return folder;
}

}  // namespace murmo
