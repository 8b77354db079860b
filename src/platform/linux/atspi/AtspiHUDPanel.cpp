#include "platform/linux/atspi/AtspiHUDPanel.h"

#include <atspi/atspi-constants.h>

#include <utility>

namespace murmo {

namespace {

constexpr char kPanelId[] = "hudpanel";
constexpr char kAnswerId[] = "hudanswer";

std::string buttonId(std::size_t index) { return "hudbutton" + std::to_string(index); }

}  // namespace

void AtspiHUDPanel::setContent(HUDAccessibleContent content) {
    content_ = std::move(content);
    publish();
}

void AtspiHUDPanel::setShowing(bool showing) {
    if (showing == showing_) return;
    showing_ = showing;
    publish();
}

std::vector<std::string> AtspiHUDPanel::childIds() const {
    std::vector<std::string> ids;
    if (!content_.answerText.empty()) ids.emplace_back(kAnswerId);
    for (std::size_t index = 0; index < content_.buttons.size(); ++index) ids.push_back(buttonId(index));
    return ids;
}

AtspiOwnNode AtspiHUDPanel::panelNode() const {
    return {
        .role = ATSPI_ROLE_PANEL, .name = content_.panelName, .showing = showing_, .extents = extentsOf(std::nullopt)};
}

std::function<AtspiPixelExtents()> AtspiHUDPanel::extentsOf(const std::optional<HUDRect>& frame) const {
    return [toPixels = toPixels_, frame] { return toPixels(frame); };
}

void AtspiHUDPanel::publish() {
    const bool present = showing_ && (!content_.panelName.empty() || !childIds().empty());
    if (!present) {
        if (!tree_.hasNode(kPanelId)) return;
        for (const auto& child : tree_.childrenOf(kPanelId)) tree_.removeNode(child);
        auto hidden = panelNode();
        hidden.showing = false;
        tree_.setNode(kPanelId, AtspiOwnTree::kRootId, std::move(hidden));
        return;
    }
    tree_.setNode(kPanelId, AtspiOwnTree::kRootId, panelNode());
    const auto wanted = childIds();
    // Another set of children: listeners see the old ones go and the new come.
    if (tree_.childrenOf(kPanelId) != wanted) {
        for (const auto& child : tree_.childrenOf(kPanelId)) tree_.removeNode(child);
    }
    if (!content_.answerText.empty()) {
        tree_.setNode(kAnswerId, kPanelId,
                      {.role = ATSPI_ROLE_TEXT,
                       .showing = true,
                       .text = content_.answerText,
                       .selection = content_.answerSelection,
                       .extents = extentsOf(std::nullopt)});
    }
    for (std::size_t index = 0; index < content_.buttons.size(); ++index) {
        const auto& button = content_.buttons[index];
        tree_.setNode(buttonId(index), kPanelId,
                      {.role = ATSPI_ROLE_PUSH_BUTTON,
                       .name = button.label,
                       .showing = true,
                       .press = button.press,
                       .extents = extentsOf(button.frame)});
    }
}

}  // namespace murmo
