#include "platform/unavailable/UnavailablePasteboard.h"

namespace murmo {

std::optional<std::vector<PasteboardItemReference>> UnavailablePasteboard::items() { return std::nullopt; }

std::optional<PasteboardBytes> UnavailablePasteboard::data(const PasteboardItemReference&, std::string_view) {
    return std::nullopt;
}

bool UnavailablePasteboard::writeItems(const std::vector<PasteboardItem>&) { return false; }

bool UnavailablePasteboard::replaceContents(const std::vector<PasteboardItem>&) { return false; }

}  // namespace murmo
