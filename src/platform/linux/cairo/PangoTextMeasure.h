#pragma once

// Text sizes and positions from Pango with the painter's family and
// settings, so that what is measured is what is drawn, text scale included.

#include <functional>
#include <utility>

#include "platform/TextMeasure.h"

namespace murmo {

class PangoTextMeasure final : public TextMeasure {
public:
    PangoTextMeasure() = default;
    // `textScale` gives, at each measure, how much larger than its font's
    // size text is drawn now (the painter's text scale).
    explicit PangoTextMeasure(std::function<double()> textScale) : textScale_(std::move(textScale)) {}

    TextSize measure(std::string_view text, double fontSize, TextWeight weight, double wrapWidth,
                     double maximumHeight) override;
    double lineHeight(double fontSize, TextWeight weight) override;
    std::size_t offsetAt(std::string_view text, double fontSize, TextWeight weight, double wrapWidth, double x,
                         double y) override;
    std::vector<TextBox> rangeBoxes(std::string_view text, double fontSize, TextWeight weight, double wrapWidth,
                                    std::size_t begin, std::size_t end) override;

private:
    // The size the painter draws a font of `fontSize` at now.
    double scaled(double fontSize) const;

    std::function<double()> textScale_;
};

}  // namespace murmo
