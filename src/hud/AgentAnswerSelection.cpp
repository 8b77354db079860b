#include "hud/AgentAnswerSelection.h"

#include <algorithm>

#include "hud/AgentResponsePolicies.h"

namespace murmo {

namespace {

constexpr double kFontSize = AgentResponseLayoutPolicy::answerFontSize;
constexpr TextWeight kWeight = TextWeight::regular;

bool continuesCharacter(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Moves a byte offset back onto the start of the character it falls in.
std::size_t characterBoundary(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    while (offset > 0 && offset < text.size() && continuesCharacter(text[offset])) --offset;
    return offset;
}

std::size_t charactersIn(std::string_view bytes) {
    return static_cast<std::size_t>(std::ranges::count_if(bytes, [](char byte) { return !continuesCharacter(byte); }));
}

}  // namespace

double answerLineHeight(TextMeasure& measure) { return measure.lineHeight(kFontSize, kWeight); }

std::size_t answerOffsetAt(const HUDContentHost& content, double scrollOffset, HUDPoint contentPoint,
                           TextMeasure& measure) {
    const auto& view = content.agentAnswerScroll.frame;
    // The text hangs from the view's top, moved up by the scroll offset.
    const double x = contentPoint.x - view.x;
    const double y = view.y + view.height - contentPoint.y + scrollOffset;
    const auto& text = content.agentAnswerScroll.text;
    const auto offset =
        measure.offsetAt(text, kFontSize, kWeight, std::max(content.agentAnswerTextFrame.width, 1.0), x, y);
    return characterBoundary(text, offset);
}

bool answerShowsPoint(const HUDContentHost& content, HUDPoint contentPoint) {
    const auto& view = content.agentAnswerScroll;
    const auto& frame = view.frame;
    return !view.hidden && contentPoint.x >= frame.x && contentPoint.x < frame.x + frame.width &&
           contentPoint.y >= frame.y && contentPoint.y < frame.y + frame.height;
}

AnswerByteRange answerRangeBetween(std::size_t anchor, std::size_t focus) {
    return {std::min(anchor, focus), std::max(anchor, focus)};
}

std::vector<TextBox> answerSelectionBoxes(const HUDContentHost& content, AnswerByteRange range, TextMeasure& measure) {
    if (range.empty()) return {};
    return measure.rangeBoxes(content.agentAnswerScroll.text, kFontSize, kWeight,
                              std::max(content.agentAnswerTextFrame.width, 1.0), range.begin, range.end);
}

HUDAnswerSelection answerSelectionOf(std::string_view answer, AnswerByteRange range) {
    const auto begin = characterBoundary(answer, range.begin);
    const auto end = std::max(begin, characterBoundary(answer, range.end));
    const auto selected = answer.substr(begin, end - begin);
    return {charactersIn(answer.substr(0, begin)), charactersIn(selected), std::string(selected)};
}

}  // namespace murmo
