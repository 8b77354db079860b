#pragma once

#include "platform/TextMeasure.h"

namespace murmo {

// A deterministic stand-in for font metrics: every character is half the
// font size wide, lines are 1.2 times the font size high, and a line breaks
// wherever it reaches the wrap width (or at a line break in the text).
class SimTextMeasure final : public TextMeasure {
public:
    static constexpr double kCharacterWidthPerPoint = 0.5;
    static constexpr double kLineHeightPerPoint = 1.2;

    TextSize measure(std::string_view text, double fontSize, TextWeight weight, double wrapWidth,
                     double maximumHeight) override;
    double lineHeight(double fontSize, TextWeight) override { return fontSize * kLineHeightPerPoint; }
    std::size_t offsetAt(std::string_view text, double fontSize, TextWeight weight, double wrapWidth, double x,
                         double y) override;
    std::vector<TextBox> rangeBoxes(std::string_view text, double fontSize, TextWeight weight, double wrapWidth,
                                    std::size_t begin, std::size_t end) override;
    int calls = 0;
};

}  // namespace murmo
