#pragma once

// A few values kept from one painted frame to the next, each under the key
// that fully decides it, so a frame asks again only for what changed. Used
// entries are stamped with the frame that used them; at the end of a frame,
// what neither this frame nor the one before used is dropped, and a frame that
// asks for more than the capacity evicts the entry used longest ago. Values
// are handles (owning pointers): what a lookup returns stays valid until the
// next lookup or the end of the frame. One thread; no global state.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace murmo::cairo_hud {

template <class Key, class Value>
class FrameCache {
public:
    explicit FrameCache(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {}

    // The value kept for `key`, or the one `make()` returns, kept from now on.
    template <class Make>
    Value& find(const Key& key, std::uint64_t frame, Make&& make) {
        if (auto* kept = findKept(key, frame)) return *kept;
        if (entries_.size() >= capacity_) {
            entries_.erase(std::ranges::min_element(entries_, {}, &Entry::lastUsed));
        }
        entries_.push_back(Entry{key, make(), frame});
        return entries_.back().value;
    }

    // The value kept for `key`, marked used by `frame`; null when none is.
    Value* findKept(const Key& key, std::uint64_t frame) {
        for (auto& entry : entries_) {
            if (entry.key == key) {
                entry.lastUsed = frame;
                return &entry.value;
            }
        }
        return nullptr;
    }

    // Drops what neither `frame` nor the frame before it used.
    void dropUnused(std::uint64_t frame) {
        std::erase_if(entries_, [frame](const Entry& entry) { return entry.lastUsed + 1 < frame; });
    }

    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        Key key;
        Value value;
        std::uint64_t lastUsed = 0;
    };

    std::size_t capacity_;
    std::vector<Entry> entries_;
};

}  // namespace murmo::cairo_hud
