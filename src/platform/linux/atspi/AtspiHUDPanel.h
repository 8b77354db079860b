#pragma once

// The HUD panel's accessible objects in this process's own tree: the panel
// (role PANEL, named for its mode), the answer (a read-only text with its
// selection) and the buttons (push buttons whose click does what a click on
// screen does). They show while the panel shows and go when it hides.
// Extents are read when asked, from where the panel is then.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/HUDSurface.h"
#include "platform/linux/atspi/AtspiOwnTree.h"

namespace murmo {

class AtspiHUDPanel {
public:
    // `toPixels` gives the screen pixels, now, of a frame in the panel's
    // content points; of the whole panel without one.
    using ContentPixels = std::function<AtspiPixelExtents(const std::optional<HUDRect>& contentFrame)>;
    AtspiHUDPanel(AtspiOwnTree& tree, ContentPixels toPixels) : tree_(tree), toPixels_(std::move(toPixels)) {}

    void setContent(HUDAccessibleContent content);
    void setShowing(bool showing);

private:
    void publish();
    AtspiOwnNode panelNode() const;
    std::vector<std::string> childIds() const;
    std::function<AtspiPixelExtents()> extentsOf(const std::optional<HUDRect>& contentFrame) const;

    AtspiOwnTree& tree_;
    ContentPixels toPixels_;
    HUDAccessibleContent content_;
    bool showing_ = false;
};

}  // namespace murmo
