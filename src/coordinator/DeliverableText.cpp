#include "coordinator/DeliverableText.h"

#include <algorithm>

namespace murmo {

DeliverableText DeliverableText::from(std::string_view transcript) {
    // In UTF-8, U+0000 is the zero byte and the zero byte is nothing else.
    DeliverableText deliverable{.text = std::string(transcript), .removedCharacters = 0};
    const auto kept = std::remove(deliverable.text.begin(), deliverable.text.end(), '\0');
    deliverable.removedCharacters = static_cast<std::size_t>(deliverable.text.end() - kept);
    deliverable.text.erase(kept, deliverable.text.end());
    return deliverable;
}

}  // namespace murmo
