#pragma once

// Keys withheld by the keyboard map (X11KeymapClaims) whose claim ended while
// they were down: they stay withheld until they go up. The application never
// had such a key's press, so nothing of it may reach it later: given its own
// actions back while still down, the key's repeats arrive as presses (the
// Menu key's open a text field's context menu). A claim
// ends under a held key when the shortcut stops in the middle of a hold: the
// engine died, the user paused, the program quits.
//
// It listens to raw key releases on a connection and a thread of its own, and
// gives a key its own actions back once the key is up. A new claim of a key
// still kept takes it over as it is.
//
// When it ends, it waits a bounded time for the keys it keeps to go up. A key
// still down after that stays withheld as the program leaves: its release
// then reaches nobody, and the next claim of it (the program's next start)
// recognises the withholding as left behind and gives the key no action,
// which for the Menu key is its own.
//
// Any thread.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/x11/X11Connection.h"
#include "platform/linux/x11/X11KeymapClaims.h"
#include "runtime/Error.h"
#include "runtime/Wakeup.h"

namespace murmo {

class X11HeldKeyKeeper {
public:
    // How long its end waits for the kept keys to go up.
    static constexpr std::chrono::seconds kReleaseWaitAtEnd{5};

    // `displayName` empty: $DISPLAY. Fails when the server cannot be reached
    // or offers no XInput 2.1 raw events.
    static Result<std::shared_ptr<X11HeldKeyKeeper>> open(const std::string& displayName = {});
    ~X11HeldKeyKeeper();
    X11HeldKeyKeeper(const X11HeldKeyKeeper&) = delete;
    X11HeldKeyKeeper& operator=(const X11HeldKeyKeeper&) = delete;

    // Keeps the keys that are down now, withheld until each goes up; returns
    // the others, for the caller to give back.
    std::vector<X11WithheldKey> keepThoseDown(std::vector<X11WithheldKey> keys);
    // The key if it is kept (still withheld), which it then no longer is.
    std::optional<X11WithheldKey> takeOver(unsigned keycode);

private:
    X11HeldKeyKeeper(std::unique_ptr<X11Connection> connection, int opcode);

    void run();
    // Reads what the connection has; gives back the kept keys that went up.
    void serveLocked();

    mutable std::mutex mutex_;
    std::condition_variable keptChanged_;
    // Serialised by `mutex_`; closed on the thread as it ends.
    std::unique_ptr<X11Connection> connection_;
    const int opcode_;
    std::vector<X11WithheldKey> kept_;
    bool listening_ = true;

    Wakeup wakeup_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace murmo
