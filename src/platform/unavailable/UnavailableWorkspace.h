#pragma once

// The applications and windows of a desktop without a window server to ask
// (no X display): no application is frontmost, running or installed as far
// as it can tell, no window is on screen, no activation is ever reported and
// nothing opens. Only this process's own identifier is known.

#include "platform/Workspace.h"

namespace murmo {

class UnavailableWorkspace final : public Workspace {
public:
    std::optional<RunningApplication> frontmostApplication() override;
    std::optional<RunningApplication> runningApplication(std::int32_t pid) override;
    std::vector<RunningApplication> runningApplications() override;
    std::int32_t ownProcessIdentifier() override;
    std::vector<WindowListEntry> onScreenWindows() override;
    // An empty handle: no activation is ever reported.
    ObserverHandle observeActivations(std::function<void(const RunningApplication&)> onActivation) override;
    bool open(const URL& url) override;
    std::optional<PixelImage> runningApplicationIcon(std::int32_t pid, int preferredPixelSize) override;
    std::optional<std::filesystem::path> urlForApplication(std::string_view bundleIdentifier) override;
    std::optional<PixelImage> iconForFile(const std::filesystem::path& path, int preferredPixelSize) override;
};

}  // namespace murmo
