#include "platform/sim/SimTextMeasure.h"

#include <algorithm>
#include <cmath>

namespace murmo {

namespace {

bool startsCharacter(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }

// One laid-out line: the byte offset of each of its characters, and where it
// ends (before the line break that ends it, if any).
struct SimLine {
    std::vector<std::size_t> characters;
    std::size_t end = 0;
};

std::vector<SimLine> layOut(std::string_view text, double fontSize, double wrapWidth) {
    const double characterWidth = fontSize * SimTextMeasure::kCharacterWidthPerPoint;
    const auto perLine =
        static_cast<std::size_t>(std::max(1, static_cast<int>(std::floor(std::max(wrapWidth, 0.0) / characterWidth))));
    std::vector<SimLine> lines(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            lines.back().end = i;
            lines.emplace_back();
            continue;
        }
        if (!startsCharacter(text[i])) continue;
        if (lines.back().characters.size() == perLine) {
            lines.back().end = i;
            lines.emplace_back();
        }
        lines.back().characters.push_back(i);
    }
    lines.back().end = text.size();
    return lines;
}

}  // namespace

TextSize SimTextMeasure::measure(std::string_view text, double fontSize, TextWeight, double wrapWidth,
                                 double maximumHeight) {
    ++calls;
    const auto lines = layOut(text, fontSize, wrapWidth);
    std::size_t widest = 0;
    for (const auto& line : lines) widest = std::max(widest, line.characters.size());
    return TextSize{static_cast<double>(widest) * fontSize * kCharacterWidthPerPoint,
                    std::min(static_cast<double>(lines.size()) * fontSize * kLineHeightPerPoint, maximumHeight)};
}

std::size_t SimTextMeasure::offsetAt(std::string_view text, double fontSize, TextWeight, double wrapWidth, double x,
                                     double y) {
    const auto lines = layOut(text, fontSize, wrapWidth);
    if (y < 0) return 0;
    const auto row = static_cast<std::size_t>(std::floor(y / (fontSize * kLineHeightPerPoint)));
    if (row >= lines.size()) return text.size();
    const auto& line = lines[row];
    const double column = std::round(std::max(x, 0.0) / (fontSize * kCharacterWidthPerPoint));
    const auto index = static_cast<std::size_t>(column);
    return index < line.characters.size() ? line.characters[index] : line.end;
}

std::vector<TextBox> SimTextMeasure::rangeBoxes(std::string_view text, double fontSize, TextWeight, double wrapWidth,
                                                std::size_t begin, std::size_t end) {
    std::vector<TextBox> boxes;
    const double characterWidth = fontSize * kCharacterWidthPerPoint;
    const double height = fontSize * kLineHeightPerPoint;
    const auto lines = layOut(text, fontSize, wrapWidth);
    for (std::size_t row = 0; row < lines.size(); ++row) {
        const auto& offsets = lines[row].characters;
        const auto first = std::ranges::lower_bound(offsets, begin) - offsets.begin();
        const auto last = std::ranges::lower_bound(offsets, end) - offsets.begin();
        if (last <= first) continue;
        boxes.push_back({static_cast<double>(first) * characterWidth, static_cast<double>(row) * height,
                         static_cast<double>(last - first) * characterWidth, height});
    }
    return boxes;
}

}  // namespace murmo
