#pragma once

// The keys the shortcut taps of one display claim now, each with the flags
// its press must be made with to be the shortcut's, for the input counters:
// a press the tap withholds or swallows never reaches an application, so it
// is not the user typing. The key taps of one display and its raw input
// listener share one.
//
// Any thread.

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace murmo {

class X11ClaimedKeys {
public:
    struct Key {
        unsigned xKeyCode = 0;
        // The key_event_flags that must be held (0: the key alone, withheld
        // whatever is held).
        std::uint64_t flags = 0;
        auto operator<=>(const Key&) const = default;
    };

    // Counts `keys` as claimed for as long as it lives.
    class Claim {
    public:
        Claim(std::shared_ptr<X11ClaimedKeys> registry, std::vector<Key> keys)
            : registry_(std::move(registry)), keys_(std::move(keys)) {
            const std::lock_guard lock(registry_->mutex_);
            for (const auto& key : keys_) registry_->keys_.insert(key);
        }
        ~Claim() {
            const std::lock_guard lock(registry_->mutex_);
            for (const auto& key : keys_) registry_->keys_.erase(registry_->keys_.find(key));
        }
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;

    private:
        std::shared_ptr<X11ClaimedKeys> registry_;
        std::vector<Key> keys_;
    };

    // Whether a press of `xKeyCode` made while `heldFlags` are held is a
    // shortcut's: the key is claimed and all the flags it needs are held.
    bool claims(unsigned xKeyCode, std::uint64_t heldFlags) const {
        const std::lock_guard lock(mutex_);
        for (auto key = keys_.lower_bound(Key{.xKeyCode = xKeyCode, .flags = 0});
             key != keys_.end() && key->xKeyCode == xKeyCode; ++key) {
            if ((heldFlags & key->flags) == key->flags) return true;
        }
        return false;
    }

private:
    mutable std::mutex mutex_;
    // Two taps may claim the same key.
    std::multiset<Key> keys_;
};

}  // namespace murmo
