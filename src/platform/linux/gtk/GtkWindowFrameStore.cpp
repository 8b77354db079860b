#include "platform/linux/gtk/GtkWindowFrameStore.h"

#include <stdexcept>

namespace murmo {

GtkWindowFrameStore::GtkWindowFrameStore(DefaultsStore& defaults, std::string_view name)
    : defaults_(defaults), key_(keyFor(name)) {
    if (name.empty()) throw std::invalid_argument("a window frame needs a name to be kept under");
}

std::string GtkWindowFrameStore::keyFor(std::string_view name) { return "Window Frame " + std::string(name); }

std::optional<SavedWindowFrame> GtkWindowFrameStore::load() const {
    const auto stored = defaults_.value(key_);
    if (!stored || !stored->is_object()) return std::nullopt;
    const auto width = stored->find("width");
    const auto height = stored->find("height");
    const auto maximized = stored->find("maximized");
    if (width == stored->end() || height == stored->end() || !width->is_number_integer() ||
        !height->is_number_integer()) {
        return std::nullopt;
    }
    SavedWindowFrame frame{.width = width->get<int>(), .height = height->get<int>()};
    if (frame.width <= 0 || frame.height <= 0) return std::nullopt;
    frame.maximized = maximized != stored->end() && maximized->is_boolean() && maximized->get<bool>();
    return frame;
}

void GtkWindowFrameStore::save(const SavedWindowFrame& frame) {
    if (load() == frame) return;
    defaults_.set(key_,
                  nlohmann::json{{"width", frame.width}, {"height", frame.height}, {"maximized", frame.maximized}});
}

}  // namespace murmo
