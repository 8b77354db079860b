#pragma once

// A final or live transcript made fit for every way into a field. U+0000
// ends a string for much of what a text passes through on its way (the
// toolkits' C strings, a selection read as a string): the words after it
// would be lost. It carries nothing a user dictated, so it is removed.

#include <cstddef>
#include <string>
#include <string_view>

namespace murmo {

struct DeliverableText {
    std::string text;
    // How many U+0000 characters were removed.
    std::size_t removedCharacters = 0;

    static DeliverableText from(std::string_view transcript);
};

}  // namespace murmo
