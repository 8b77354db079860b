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

std::optional<PasteboardContents> Pasteboard::readContents() {
    PasteboardContents contents{.changeCount = changeCount()};
    auto listed = items();
    bool failed = !listed;
    for (const auto& reference : listed.value_or(std::vector<PasteboardItemReference>{})) {
        // All of an item's representations in one question: the owner may
        // answer them side by side.
        auto data = dataOfTypes(reference, reference.types);
        if (!data || data->size() != reference.types.size()) {
            failed = true;
            break;
        }
        PasteboardItem item;
        for (std::size_t index = 0; index < reference.types.size(); ++index) {
            item.representations.push_back({.type = reference.types[index], .data = std::move((*data)[index])});
        }
        contents.items.push_back(std::move(item));
    }
    const bool changed = changeCount() != contents.changeCount;
    if (failed || changed) return std::nullopt;
    return contents;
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
