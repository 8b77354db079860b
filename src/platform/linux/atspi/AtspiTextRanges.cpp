#include "platform/linux/atspi/AtspiTextRanges.h"

#include <limits>

#include "runtime/Unicode.h"

namespace murmo {

namespace {

std::int64_t utf16Units(char32_t codePoint) { return codePoint >= 0x10000 ? 2 : 1; }

// The UTF-16 range of the UTF-16 units [start, end) of `text`, when neither
// end splits a surrogate pair.
std::optional<AXTextRange> utf16RangeOfUnits(std::string_view text, std::int64_t start, std::int64_t end) {
    const auto points = unicode::codePoints(text);
    if (!points || start < 0 || end < start) return std::nullopt;
    std::int64_t offset = 0;
    bool startFound = start == 0;
    bool endFound = end == 0;
    for (const auto point : *points) {
        offset += utf16Units(point);
        startFound = startFound || offset == start;
        endFound = endFound || offset == end;
    }
    if (!startFound || !endFound) return std::nullopt;
    return AXTextRange{start, end - start};
}

}  // namespace

std::optional<AXTextRange> utf16RangeOfCharacters(std::string_view text, std::int64_t start, std::int64_t end) {
    const auto points = unicode::codePoints(text);
    if (!points || start < 0 || end < start || end > static_cast<std::int64_t>(points->size())) return std::nullopt;
    std::int64_t location = 0;
    std::int64_t length = 0;
    for (std::int64_t index = 0; index < end; ++index) {
        const auto units = utf16Units((*points)[static_cast<std::size_t>(index)]);
        (index < start ? location : length) += units;
    }
    return AXTextRange{location, length};
}

std::optional<std::int64_t> characterCount(std::string_view text) {
    const auto points = unicode::codePoints(text);
    if (!points) return std::nullopt;
    return static_cast<std::int64_t>(points->size());
}

AtspiTextConvention AtspiTextConvention::ofToolkit(std::string_view toolkitName) {
    if (toolkitName == "Qt") return {.offsets = Unit::utf16, .insertLength = InsertLength::utf16Units};
    if (toolkitName == "GTK" || toolkitName == "gtk") return {.wholeTextEnd = std::numeric_limits<std::int32_t>::max()};
    return {};
}

std::optional<AXTextRange> AtspiTextConvention::utf16Range(std::string_view text, std::int64_t start,
                                                           std::int64_t end) const {
    return offsets == Unit::utf16 ? utf16RangeOfUnits(text, start, end) : utf16RangeOfCharacters(text, start, end);
}

std::optional<std::int64_t> AtspiTextConvention::length(std::string_view text) const {
    if (offsets == Unit::character) return characterCount(text);
    const auto length = unicode::utf16Length(text);
    if (!length) return std::nullopt;
    return static_cast<std::int64_t>(*length);
}

std::optional<std::int64_t> AtspiTextConvention::insertLengthOf(std::string_view text) const {
    if (insertLength == InsertLength::utf16Units) {
        const auto length = unicode::utf16Length(text);
        if (!length) return std::nullopt;
        return static_cast<std::int64_t>(*length);
    }
    if (!unicode::isValidUTF8(text)) return std::nullopt;
    return static_cast<std::int64_t>(text.size());
}

}  // namespace murmo
