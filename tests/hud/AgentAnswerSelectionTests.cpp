#include "hud/AgentAnswerSelection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/SimTextMeasure.h"

namespace murmo {
namespace {

// The simulated metrics at 13 points: characters 6.5 wide, lines 15.6 high,
// 49 characters to a 324-point line.
constexpr double kCharacter = 6.5;
constexpr double kLine = 15.6;

// An answer view at (18, 12), 60 points high: its text hangs from y = 72.
HUDContentHost answerHost(std::string text) {
    HUDContentHost host;
    host.agentAnswerScroll.text = std::move(text);
    host.agentAnswerScroll.hidden = false;
    host.agentAnswerScroll.frame = {18, 12, 324, 60};
    host.agentAnswerTextFrame = {0, 0, 324, 200};
    return host;
}

// A content point at a column and row of the laid-out text (fractions
// reach into a character or line).
HUDPoint at(double column, double row) { return {18 + column * kCharacter, 72 - row * kLine}; }

TEST(AgentAnswerSelectionTest, APointFindsTheCaretPositionDrawnNearestToIt) {
    SimTextMeasure measure;
    // Line one: "The quick brown fox " and 29 x; the rest wraps.
    const std::string text = "The quick brown fox " + std::string(29, 'x') + "Grüße, and more";
    struct Case {
        const char* what;
        HUDPoint point;
        double scroll;
        std::size_t offset;
    };
    const std::vector<Case> cases{
        {"the first character's left half", at(0.2, 0.5), 0, 0},
        {"the fifth character's left half", at(4.3, 0.5), 0, 4},
        {"the fifth character's right half", at(4.7, 0.5), 0, 5},
        {"left of the text", at(-2, 0.5), 0, 0},
        {"right of a full line: its end", at(60, 0.5), 0, 49},
        {"the second line's start", at(0.1, 1.5), 0, 49},
        {"after a two-byte letter", at(3.2, 1.5), 0, 49 + 4},
        {"on the second line, scrolled up by one line", at(0.1, 0.5), kLine, 49},
        {"above the text", at(3, -1), 0, 0},
        {"below the text", at(3, 9), 0, text.size()},
    };
    for (const auto& c : cases) {
        const auto host = answerHost(text);
        EXPECT_EQ(answerOffsetAt(host, c.scroll, c.point, measure), c.offset) << c.what;
    }
}

TEST(AgentAnswerSelectionTest, ASelectionCountsCharactersAndCoversItsLinesWithBoxes) {
    SimTextMeasure measure;
    const std::string text = "Grüße aus " + std::string(39, 'x') + "Köln und Bonn";
    const auto host = answerHost(text);
    const auto umlaut = text.find("ü");
    EXPECT_EQ(answerSelectionOf(text, answerRangeBetween(umlaut + 2, umlaut)), (HUDAnswerSelection{2, 1, "ü"}))
        << "either order";
    EXPECT_EQ(answerSelectionOf(text, {umlaut + 1, umlaut + 3}), (HUDAnswerSelection{2, 1, "ü"}))
        << "ends inside characters move to their starts";
    const auto koeln = text.find("Köln");
    EXPECT_EQ(answerSelectionOf(text, {koeln, koeln + 5}), (HUDAnswerSelection{49, 4, "Köln"}));

    // From the sixth character of line one to the fourth of line two.
    const auto boxes = answerSelectionBoxes(host, {text.find("aus"), koeln + 4}, measure);
    const std::vector<TextBox> expected{{6 * kCharacter, 0, 43 * kCharacter, kLine}, {0, kLine, 3 * kCharacter, kLine}};
    EXPECT_EQ(boxes, expected);
    EXPECT_TRUE(answerSelectionBoxes(host, {5, 5}, measure).empty());
}

}  // namespace
}  // namespace murmo
