#pragma once

namespace murmo {

// A page of the desktop's own settings where the user can give dictation
// what it needs.
enum class SettingsPage {
    // The sound input devices (a microphone to choose, switch on or unmute).
    soundInput,
    // The desktop's accessibility settings (assistive technologies).
    accessibility,
};

// The desktop's settings pages. Main thread only; starting a page does not
// wait for it to show.
class SettingsPages {
public:
    virtual ~SettingsPages() = default;

    // Starts the desktop's own page for `page`; false when this desktop has
    // no such page installed or it could not be started.
    virtual bool open(SettingsPage page) = 0;
};

}  // namespace murmo
