#include "delivery/FocusElementReading.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "delivery/FocusPolicies.h"

namespace murmo {

namespace {

constexpr std::string_view kSecureTextFieldRole = "AXSecureTextField";

// The order of the questions in a batch.
enum ValueQuestion : std::size_t { selectedRangeQuestion, roleQuestion, subroleQuestion, textQuestion };
enum SettableQuestion : std::size_t { selectedTextQuestion, valueQuestion };

bool settable(const AXResult<bool>& answer) { return answer.error == axerror::success && answer.value.value_or(false); }

}  // namespace

AXElementQuestions FocusElementReading::questions(Text text) {
    AXElementQuestions questions{
        .values = {axattr::selectedTextRange, axattr::role, axattr::subrole},
        .settable = {axattr::selectedText, axattr::value},
    };
    if (text == Text::included) questions.values.push_back(axattr::value);
    return questions;
}

FocusElementReading FocusElementReading::read(Accessibility& accessibility, const AXElement& element,
                                              AXMessagingTimeout timeout, Text text) {
    const auto answers = accessibility.readAttributes(element, questions(text), timeout);
    FocusElementReading reading{
        .selectedRange = typedValue<AXTextRange>(answers.values[selectedRangeQuestion]),
        .role = typedValue<std::string>(answers.values[roleQuestion]),
        .subrole = typedValue<std::string>(answers.values[subroleQuestion]),
        .selectedTextSettable = settable(answers.settable[selectedTextQuestion]),
        .valueSettable = settable(answers.settable[valueQuestion]),
    };
    if (text == Text::included) reading.value = typedValue<std::string>(answers.values[textQuestion]);
    auto isGone = [](const auto& answer) { return answer.error == axerror::invalidUIElement; };
    reading.gone = std::ranges::any_of(answers.values, isGone) || std::ranges::any_of(answers.settable, isGone);
    return reading;
}

bool FocusElementReading::isSecure() const { return role == kSecureTextFieldRole || subrole == kSecureTextFieldRole; }

bool FocusElementReading::isPasteCapable() const {
    return FocusEditableTargetPolicy::isPasteCapable(selectedRange.has_value(), selectedTextSettable, valueSettable,
                                                     role);
}

}  // namespace murmo
