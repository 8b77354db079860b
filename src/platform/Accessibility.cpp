#include "platform/Accessibility.h"

namespace murmo {

AXElementAnswers Accessibility::readAttributes(const AXElement& element, const AXElementQuestions& questions,
                                               AXMessagingTimeout timeout) {
    AXElementAnswers answers;
    answers.values.reserve(questions.values.size());
    answers.settable.reserve(questions.settable.size());
    for (const auto attribute : questions.values)
        answers.values.push_back(copyAttributeValue(element, attribute, timeout));
    for (const auto attribute : questions.settable) {
        answers.settable.push_back(isAttributeSettable(element, attribute, timeout));
    }
    return answers;
}

bool Accessibility::isTrackedFocus(const AXElement&) { return false; }

std::unique_ptr<AXReadAhead> Accessibility::readFocusAhead(std::int32_t, const AXElementQuestions&,
                                                           AXMessagingTimeout) {
    return nullptr;
}

}  // namespace murmo
