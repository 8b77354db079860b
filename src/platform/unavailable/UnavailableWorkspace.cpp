#include "platform/unavailable/UnavailableWorkspace.h"

#include <unistd.h>

namespace murmo {

std::optional<RunningApplication> UnavailableWorkspace::frontmostApplication() { return std::nullopt; }

std::optional<RunningApplication> UnavailableWorkspace::runningApplication(std::int32_t) { return std::nullopt; }

std::vector<RunningApplication> UnavailableWorkspace::runningApplications() { return {}; }

std::int32_t UnavailableWorkspace::ownProcessIdentifier() { return static_cast<std::int32_t>(::getpid()); }

std::vector<WindowListEntry> UnavailableWorkspace::onScreenWindows() { return {}; }

ObserverHandle UnavailableWorkspace::observeActivations(std::function<void(const RunningApplication&)>) { return {}; }

bool UnavailableWorkspace::open(const URL&) { return false; }

std::optional<PixelImage> UnavailableWorkspace::runningApplicationIcon(std::int32_t, int) { return std::nullopt; }

std::optional<std::filesystem::path> UnavailableWorkspace::urlForApplication(std::string_view) { return std::nullopt; }

std::optional<PixelImage> UnavailableWorkspace::iconForFile(const std::filesystem::path&, int) { return std::nullopt; }

}  // namespace murmo
