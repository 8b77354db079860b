#pragma once

// AT-SPI counts text in characters (code points); the accessibility port
// counts it in UTF-16 code units, as the platform's text ranges do. An emoji
// is one of the former and two of the latter.
//
// Not every toolkit keeps to the protocol: Qt 5 counts every offset in UTF-16
// units too (CharacterCount, CaretOffset, GetText, GetSelection, DeleteText,
// SetCaretOffset), the length InsertText takes is read by GTK as bytes of
// UTF-8 but by Qt as UTF-16 units, padding the text with whatever memory
// follows when the length is longer, and GTK 4 reads GetText's end of -1 as
// 0. An application's convention follows from its toolkit's name.

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/Accessibility.h"

namespace murmo {

// The UTF-16 range of the characters [start, end) of `text`; nullopt when the
// text is not valid UTF-8 or the offsets are not 0 <= start <= end <= its
// character count.
std::optional<AXTextRange> utf16RangeOfCharacters(std::string_view text, std::int64_t start, std::int64_t end);

// How many characters (code points) `text` holds; nullopt when it is not
// valid UTF-8.
std::optional<std::int64_t> characterCount(std::string_view text);

struct AtspiTextConvention {
    enum class Unit { character, utf16 };
    // What text offsets and counts are counted in.
    Unit offsets = Unit::character;
    // What InsertText's length is counted in.
    enum class InsertLength { utf8Bytes, utf16Units };
    InsertLength insertLength = InsertLength::utf8Bytes;
    // The end offset with which GetText reads to the end of the text: -1 by
    // the protocol, but GTK's editable text clamps -1 to 0 and reads nothing
    // there, while it reads any end past the text to the text's end.
    std::int32_t wholeTextEnd = -1;

    // From the application's ToolkitName ("GTK", "gtk", "Qt", ...); the
    // protocol's own for every toolkit not known to differ.
    static AtspiTextConvention ofToolkit(std::string_view toolkitName);

    // The UTF-16 range of offsets [start, end) of `text`; nullopt when the
    // text is not valid UTF-8 or the offsets fall outside it or inside a
    // character.
    std::optional<AXTextRange> utf16Range(std::string_view text, std::int64_t start, std::int64_t end) const;
    // The length of `text` in offsets; nullopt when it is not valid UTF-8.
    std::optional<std::int64_t> length(std::string_view text) const;
    // The length InsertText is to be told for `text`.
    std::optional<std::int64_t> insertLengthOf(std::string_view text) const;

    bool operator==(const AtspiTextConvention&) const = default;
};

}  // namespace murmo
