// Selecting the assistant's answer: a drag over its text selects what lies
// between the press and the pointer, drawn as a highlight behind the text;
// at the release the selected text becomes the primary selection, so a
// middle click pastes it in any application. A new answer or its end clears
// the selection in the panel, never what was offered.

#include <utility>

#include "hud/HUDController.h"

namespace murmo {

HUDAnswerSelection HUDController::answerSelection() const {
    return answerSelectionOf(state_.content.agentAnswerScroll.text, answerSelection_);
}

ObserverHandle HUDController::observeAnswerSelection(Callback changed) {
    return answerSelectionObservers_.add(std::move(changed));
}

void HUDController::dragOverAnswer(HUDPoint from, HUDPoint to, bool finished) {
    if (shuttingDown_ || currentMode_ != HUDMode::of(HUDMode::Kind::agentAnswer)) return;
    if (!answerDragAnchor_) {
        // A drag from a button or the margin selects nothing.
        if (!answerShowsPoint(state_.content, from)) return;
        answerDragAnchor_ = answerOffsetAt(state_.content, state_.answerScrollOffset, from, measure_);
    }
    const auto focus = answerOffsetAt(state_.content, state_.answerScrollOffset, to, measure_);
    selectAnswer(answerRangeBetween(*answerDragAnchor_, focus));
    if (!finished) return;
    answerDragAnchor_.reset();
    if (!answerSelection_.empty()) surface_.offerPrimarySelection(answerSelection().text);
}

void HUDController::clearAnswerSelection() {
    answerDragAnchor_.reset();
    selectAnswer({});
}

void HUDController::selectAnswer(AnswerByteRange range) {
    // Every empty selection is the same one.
    if (range.empty()) range = {};
    if (range == answerSelection_) return;
    answerSelection_ = range;
    state_.answerSelection = answerSelectionBoxes(state_.content, range, measure_);
    surface_.setNeedsDisplay();
    // Screen readers read the same selection through the answer's text.
    publishAccessibleContent();
    answerSelectionObservers_.notify();
}

}  // namespace murmo
