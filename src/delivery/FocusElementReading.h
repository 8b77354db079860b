#pragma once

// What the reservation and delivery ask about one element before they act on
// it, asked in one batch so it costs one round trip to the element's
// application rather than one per attribute. Each answer is read as the
// single reads read it: an error, or a value of another type, is no value,
// and a settability that could not be read is "not settable".

#include <optional>
#include <string>

#include "platform/Accessibility.h"

namespace murmo {

struct FocusElementReading {
    std::optional<AXTextRange> selectedRange{};
    std::optional<std::string> role{};
    std::optional<std::string> subrole{};
    bool selectedTextSettable = false;
    bool valueSettable = false;
    // The element's text, when asked for (`FocusElementText::included`).
    std::optional<std::string> value{};
    // A read said the element no longer exists.
    bool gone = false;

    // Whether the batch also reads the element's text: the text a range is
    // measured in comes with the range's replies, so it costs no round trip
    // of its own there.
    enum class Text { left, included };
    static FocusElementReading read(Accessibility& accessibility, const AXElement& element, AXMessagingTimeout timeout,
                                    Text text = Text::left);
    // The questions read() asks (to ask them ahead: Accessibility::readFocusAhead).
    static AXElementQuestions questions(Text text = Text::left);

    // A password field, by its role or subrole.
    bool isSecure() const;
    // Whether a paste can land in it: a selection range, a settable
    // selection, or an editable role.
    bool isPasteCapable() const;
};

}  // namespace murmo
