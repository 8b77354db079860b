#pragma once

// Where a GTK window's frame is kept between runs: under "Window Frame
// <name>" in the defaults, as {"width": w, "height": h, "maximized": b}. GTK 4
// cannot place a window (the window manager does), so only the size and the
// maximised state are kept, never the position. A stored value that is not
// such an object, or whose size is not positive, reads as none.

#include <optional>
#include <string>
#include <string_view>

#include "platform/DefaultsStore.h"

namespace murmo {

struct SavedWindowFrame {
    int width = 0;
    int height = 0;
    bool maximized = false;

    bool operator==(const SavedWindowFrame&) const = default;
};

class GtkWindowFrameStore {
public:
    // `name` must not be empty.
    GtkWindowFrameStore(DefaultsStore& defaults, std::string_view name);

    std::optional<SavedWindowFrame> load() const;
    // Writes only when it differs from what is stored.
    void save(const SavedWindowFrame& frame);

    static std::string keyFor(std::string_view name);

private:
    DefaultsStore& defaults_;
    std::string key_;
};

}  // namespace murmo
