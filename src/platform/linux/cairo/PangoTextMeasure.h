#pragma once

// Text sizes and positions from Pango with the painter's family and
// settings, so that what is measured is what is drawn.

#include "platform/TextMeasure.h"

namespace murmo {

class PangoTextMeasure final : public TextMeasure {
public:
    TextSize measure(std::string_view text, double fontSize, TextWeight weight, double wrapWidth,
                     double maximumHeight) override;
    double lineHeight(double fontSize, TextWeight weight) override;
    std::size_t offsetAt(std::string_view text, double fontSize, TextWeight weight, double wrapWidth, double x,
                         double y) override;
    std::vector<TextBox> rangeBoxes(std::string_view text, double fontSize, TextWeight weight, double wrapWidth,
                                    std::size_t begin, std::size_t end) override;
};

}  // namespace murmo
