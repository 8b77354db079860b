#pragma once

// Selecting the assistant's answer in its panel: from a point of the panel's
// content to a position in the answer's text, and from a selected range to
// what the painter highlights and what others read of it. The text is laid
// out as the painter lays it out (the answer's font, its text frame's width),
// so a point finds the character drawn under it.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "hud/HUDContentHost.h"
#include "platform/HUDSurface.h"
#include "platform/TextMeasure.h"

namespace murmo {

// The wheel moves the answer three lines a notch.
inline constexpr double kAnswerLinesPerWheelStep = 3;
// The selection's highlight: the answer's own colour at this alpha.
inline constexpr double kAnswerSelectionAlpha = 0.3;

// A part of the answer the user selected: `start` and `length` count
// characters (Unicode code points), as screen readers do.
struct HUDAnswerSelection {
    std::size_t start = 0;
    std::size_t length = 0;
    std::string text;
    bool operator==(const HUDAnswerSelection&) const = default;
};

// A byte range of the answer, in order, each end on a character boundary.
struct AnswerByteRange {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool empty() const { return begin >= end; }
    bool operator==(const AnswerByteRange&) const = default;
};

// One line of the answer's text, in points.
double answerLineHeight(TextMeasure& measure);

// The caret position (a byte offset of the answer) nearest to a point of the
// panel's content (points from its bottom left, y up), with the answer
// scrolled by `scrollOffset`.
std::size_t answerOffsetAt(const HUDContentHost& content, double scrollOffset, HUDPoint contentPoint,
                           TextMeasure& measure);

// Whether a point of the panel's content lies on the answer's visible part.
bool answerShowsPoint(const HUDContentHost& content, HUDPoint contentPoint);

// The range between two caret positions, whichever comes first.
AnswerByteRange answerRangeBetween(std::size_t anchor, std::size_t focus);

// The boxes the highlight covers, in the answer text's own points.
std::vector<TextBox> answerSelectionBoxes(const HUDContentHost& content, AnswerByteRange range, TextMeasure& measure);

// The selection as characters and text.
HUDAnswerSelection answerSelectionOf(std::string_view answer, AnswerByteRange range);

}  // namespace murmo
