#pragma once

// Whether a key grab of this application holds the keyboard now: while a
// shortcut key it swallowed is held, or while it takes the whole keyboard.
// The server then delivers every key to the grab, the keys this application
// posts itself included, so those would never reach the focused application:
// the poster refuses to type meanwhile rather than type into nothing.
//
// Any thread. The key taps of one display and its poster share one.

#include <atomic>
#include <memory>

namespace murmo {

class X11OwnKeyboardGrab {
public:
    // Counts as holding the keyboard for as long as it lives.
    class Hold {
    public:
        explicit Hold(std::shared_ptr<X11OwnKeyboardGrab> grab) : grab_(std::move(grab)) {
            grab_->holders_.fetch_add(1);
        }
        ~Hold() { grab_->holders_.fetch_sub(1); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        std::shared_ptr<X11OwnKeyboardGrab> grab_;
    };

    bool isHeld() const { return holders_.load() > 0; }

private:
    std::atomic<int> holders_{0};
};

}  // namespace murmo
