#pragma once

// The key repeats the X server makes of a held key, followed from raw key
// presses and releases, which carry none: the server repeats the last key
// pressed that repeats, after the keyboard's delay and then once every
// interval, until that key goes up; a press of another key that repeats takes
// the repeat over, one that does not (a modifier) leaves it going.
//
// Not thread-safe: one thread calls it.

#include <bitset>
#include <chrono>
#include <optional>

namespace murmo {

class X11AutoRepeat {
public:
    using Clock = std::chrono::steady_clock;

    // The keyboard's repeat controls when a key went down.
    struct Controls {
        bool enabled = false;
        std::chrono::milliseconds delay{660};
        std::chrono::milliseconds interval{40};
        // Indexed by X keycode: the keys that repeat.
        std::bitset<256> repeatingKeys;
    };

    // `counted`: whether this key's repeats count as the user's typing.
    void pressed(unsigned keycode, bool counted, const Controls& controls, Clock::time_point now);
    void released(unsigned keycode);
    // How many counted repeats the server has made by `now` since the last
    // call.
    unsigned takeRepeats(Clock::time_point now);
    // When the next counted repeat is due; none while no counted key repeats.
    std::optional<Clock::time_point> nextRepeat() const;

private:
    struct Repeating {
        unsigned keycode = 0;
        bool counted = false;
        std::chrono::milliseconds interval{};
        Clock::time_point next;
    };

    std::optional<Repeating> repeating_;
};

}  // namespace murmo
