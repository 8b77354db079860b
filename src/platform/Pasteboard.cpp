#include "platform/Pasteboard.h"

namespace murmo {

PasteboardBytes pasteboardBytes(std::string_view text) { return PasteboardBytes(text.begin(), text.end()); }

PasteboardItem PasteboardItem::plainText(std::string_view text) {
    return PasteboardItem{.representations = {PasteboardRepresentation{.type = std::string(kPasteboardPlainTextType),
                                                                       .data = pasteboardBytes(text)}}};
}

const PasteboardBytes* PasteboardItem::data(std::string_view type) const {
    for (const auto& representation : representations) {
        if (representation.type == type) return &representation.data;
    }
    return nullptr;
}

std::optional<std::vector<PasteboardBytes>> Pasteboard::dataOfTypes(const PasteboardItemReference& item,
                                                                    const std::vector<std::string>& types) {
    std::vector<PasteboardBytes> read;
    read.reserve(types.size());
    for (const auto& type : types) {
        auto bytes = data(item, type);
        if (!bytes) return std::nullopt;
        read.push_back(std::move(*bytes));
    }
    return read;
}

std::optional<std::int64_t> Pasteboard::writeItemsCounted(const std::vector<PasteboardItem>& items) {
    if (!writeItems(items)) return std::nullopt;
    return changeCount();
}

PasteboardGlance Pasteboard::glance(std::string_view type) {
    const auto listed = items();
    PasteboardGlance seen{.changeCount = changeCount()};
    if (!listed) return seen;
    seen.itemCount = listed->size();
    if (!listed->empty()) seen.firstItemData = data(listed->front(), type);
    return seen;
}

}  // namespace murmo
