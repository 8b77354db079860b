#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace murmo {

enum class TextWeight { regular, medium, semibold, bold };

struct TextSize {
    double width = 0;
    double height = 0;
    bool operator==(const TextSize&) const = default;
};

// A box in a laid-out text: points from the text's top left, y down.
struct TextBox {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const TextBox&) const = default;
};

// How much room a text takes in the HUD's font at a size and weight, wrapped
// to a width (points). Main thread.
class TextMeasure {
public:
    virtual ~TextMeasure() = default;
    // The bounding size of `text` laid out in a column `wrapWidth` wide and at
    // most `maximumHeight` high, lines at their font's leading.
    virtual TextSize measure(std::string_view text, double fontSize, TextWeight weight, double wrapWidth,
                             double maximumHeight) = 0;

    // The same layout, unbounded in height, read back: offsets are bytes of
    // `text` (UTF-8), points count from its top left, y down.
    //
    // The height of one line.
    virtual double lineHeight(double fontSize, TextWeight weight) = 0;
    // The caret position nearest to a point: the boundary before the
    // character under it, or after it when the point lies in its trailing
    // half; a point above the text is its start, one below it its end.
    virtual std::size_t offsetAt(std::string_view text, double fontSize, TextWeight weight, double wrapWidth, double x,
                                 double y) = 0;
    // The boxes covering the characters of [begin, end), one a line.
    virtual std::vector<TextBox> rangeBoxes(std::string_view text, double fontSize, TextWeight weight, double wrapWidth,
                                            std::size_t begin, std::size_t end) = 0;
};

}  // namespace murmo
