#pragma once

namespace murmo {

// What a look at the target after a paste found. A paste that could not be
// confirmed is either contradicted by a field that can be read, or simply
// not observable: only the first tells the user something went wrong.
enum class InsertionCheck {
    // The text is there as expected.
    inserted,
    // The target's value was read before the paste and again now, and it
    // does not hold the text as expected: nothing arrived (a read-only
    // field), or only part of it (a field that cuts a long text short).
    notInserted,
    // Nothing can be told: the value could not be read before or now, the
    // target no longer has the focus, or the text would not have changed it.
    unobservable,
};

}  // namespace murmo
