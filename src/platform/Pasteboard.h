#pragma once

// The general pasteboard (the user's clipboard): an ordered list of items,
// each holding the same content in one or more typed representations, and a
// change count that moves whenever anyone takes the pasteboard over.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmo {

// The type of UTF-8 plain text.
inline constexpr std::string_view kPasteboardPlainTextType = "public.utf8-plain-text";

using PasteboardBytes = std::vector<std::uint8_t>;

// One representation of an item: its bytes under one type.
struct PasteboardRepresentation {
    std::string type{};
    PasteboardBytes data{};
    bool operator==(const PasteboardRepresentation&) const = default;
};

// One item with its representations in the order of its types.
struct PasteboardItem {
    std::vector<PasteboardRepresentation> representations{};
    bool operator==(const PasteboardItem&) const = default;

    static PasteboardItem plainText(std::string_view text);
    // The bytes of the first representation of `type`, if any.
    const PasteboardBytes* data(std::string_view type) const;
};

PasteboardBytes pasteboardBytes(std::string_view text);

// An item as the pasteboard lists it: where it sits, the change count it
// belongs to, and its types. Its data is read separately, since the owner
// may provide it only on demand.
struct PasteboardItemReference {
    std::int64_t changeCount = 0;
    std::size_t index = 0;
    std::vector<std::string> types{};
    bool operator==(const PasteboardItemReference&) const = default;
};

// The clipboard at one look, as far as telling whose it is needs: how many
// items it holds (absent when it cannot be read), its change count, and the
// first item's bytes of one type.
struct PasteboardGlance {
    std::optional<std::size_t> itemCount{};
    std::int64_t changeCount = 0;
    std::optional<PasteboardBytes> firstItemData{};
    bool operator==(const PasteboardGlance&) const = default;
};

// Every item with all of its representations, read at one change count.
struct PasteboardContents {
    std::int64_t changeCount = 0;
    std::vector<PasteboardItem> items{};
    bool operator==(const PasteboardContents&) const = default;
};

// Main thread only.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    virtual std::int64_t changeCount() = 0;
    // The items on the pasteboard now. Absent when the pasteboard cannot be
    // read at all, which is not the same as an empty pasteboard.
    virtual std::optional<std::vector<PasteboardItemReference>> items() = 0;
    // The bytes of one representation. Absent when its owner cannot provide
    // them, or when the item no longer is on the pasteboard (the change count
    // moved since it was listed).
    virtual std::optional<PasteboardBytes> data(const PasteboardItemReference& item, std::string_view type) = 0;
    // The bytes of several representations of one item, in the order of
    // `types`; absent when any of them cannot be provided, as data() would
    // find. A backend that can ask the owner for all of them at once does;
    // by default they are read one after another, up to the first that fails.
    virtual std::optional<std::vector<PasteboardBytes>> dataOfTypes(const PasteboardItemReference& item,
                                                                    const std::vector<std::string>& types);
    // The change count, then every item with all its types' data, then the
    // change count again: the contents when the count stood still and every
    // representation could be read, absent otherwise (an unreadable
    // pasteboard, a representation its owner cannot provide, a copy made
    // meanwhile). By default the calls one after another, in that order.
    virtual std::optional<PasteboardContents> readContents();
    // Takes the pasteboard over, emptying it; returns the new change count.
    virtual std::int64_t clearContents() = 0;
    // Adds the items after a clearContents(). False when they could not be
    // written.
    virtual bool writeItems(const std::vector<PasteboardItem>& items) = 0;
    // writeItems(), and the change count right after it; absent when the
    // items could not be written. By default two calls.
    virtual std::optional<std::int64_t> writeItemsCounted(const std::vector<PasteboardItem>& items);
    // items(), changeCount() and the first item's data() of `type`, in one
    // look. By default three calls, in that order.
    virtual PasteboardGlance glance(std::string_view type);
    // Takes the pasteboard over with `items` in one step. When it fails, the
    // items and the change count stay as they were: the user's clipboard is
    // never left empty by a write that could not be made.
    virtual bool replaceContents(const std::vector<PasteboardItem>& items) = 0;
    // Says that every item's data is about to be read (a save of the
    // clipboard). A backend that reads on a thread of its own may start now
    // and answer the reads that follow from what it found, as long as the
    // change count has not moved; the caller does not wait and nothing on the
    // pasteboard changes. By default nothing happens.
    virtual void prefetchContents() {}
};

}  // namespace murmo
