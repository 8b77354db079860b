#pragma once

// The clipboard of a desktop without one (no X display, or one that refused
// the clipboard's connection): it cannot be read at all (which is not the
// same as empty), nothing can be written to it, and its change count never
// moves, as nobody takes it over.

#include "platform/Pasteboard.h"

namespace murmo {

class UnavailablePasteboard final : public Pasteboard {
public:
    std::int64_t changeCount() override { return 0; }
    std::optional<std::vector<PasteboardItemReference>> items() override;
    std::optional<PasteboardBytes> data(const PasteboardItemReference& item, std::string_view type) override;
    // Takes nothing over: the change count stays as it was.
    std::int64_t clearContents() override { return changeCount(); }
    bool writeItems(const std::vector<PasteboardItem>& items) override;
    bool replaceContents(const std::vector<PasteboardItem>& items) override;
};

}  // namespace murmo
