// Saving the user's clipboard asks for each item's representations in one
// batched read (a backend may then have them all converted at once) and
// keeps the retry rules: a listing that fails, a representation that cannot
// be materialised, or a change count that moves during the read is tried
// again at once, at most the given number of attempts; an unreadable
// clipboard is never taken for an empty one.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "delivery/ClipboardPaster.h"
#include "platform/Pasteboard.h"

namespace murmo {
namespace {

// What the clipboard does during one attempt of a capture.
struct Attempt {
    bool listable = true;
    bool materialises = true;
    // Someone copies while the representations are read.
    bool movesDuringRead = false;
};

// A clipboard that answers batched reads as a whole and follows a script,
// one entry per listing (the last entry repeats).
class ScriptedPasteboard final : public Pasteboard {
public:
    ScriptedPasteboard(std::vector<PasteboardItem> content, std::vector<Attempt> script)
        : content_(std::move(content)), script_(std::move(script)) {}

    int listings = 0;
    int singleReads = 0;
    std::vector<std::vector<std::string>> batches;

    std::int64_t changeCount() override { return changeCount_; }
    std::optional<std::vector<PasteboardItemReference>> items() override {
        ++listings;
        if (!current().listable) return std::nullopt;
        std::vector<PasteboardItemReference> listed;
        for (std::size_t index = 0; index < content_.size(); ++index) {
            PasteboardItemReference reference{.changeCount = changeCount_, .index = index};
            for (const auto& representation : content_[index].representations) {
                reference.types.push_back(representation.type);
            }
            listed.push_back(std::move(reference));
        }
        return listed;
    }
    std::optional<PasteboardBytes> data(const PasteboardItemReference&, std::string_view) override {
        ++singleReads;
        return std::nullopt;
    }
    std::optional<std::vector<PasteboardBytes>> dataOfTypes(const PasteboardItemReference& item,
                                                            const std::vector<std::string>& types) override {
        batches.push_back(types);
        if (item.changeCount != changeCount_ || !current().materialises) return std::nullopt;
        if (current().movesDuringRead) ++changeCount_;
        std::vector<PasteboardBytes> read;
        for (const auto& type : types) read.push_back(*content_[item.index].data(type));
        return read;
    }
    std::int64_t clearContents() override { return changeCount_; }
    bool writeItems(const std::vector<PasteboardItem>&) override { return false; }
    bool replaceContents(const std::vector<PasteboardItem>&) override { return false; }

private:
    const Attempt& current() const {
        return script_[std::min<std::size_t>(std::max(listings, 1) - 1, script_.size() - 1)];
    }

    std::vector<PasteboardItem> content_;
    std::vector<Attempt> script_;
    std::int64_t changeCount_ = 7;
};

std::vector<PasteboardItem> richClipboard() {
    return {PasteboardItem{{{"public.utf8-plain-text", pasteboardBytes("naïve")},
                            {"public.html", pasteboardBytes("<b>naïve</b>")},
                            {"public.png", PasteboardBytes{0x89, 0, 0xff, 0}}}},
            PasteboardItem::plainText("second")};
}

TEST(PasteboardSnapshotCaptureTest, ReadsEachItemInOneBatchAndRetriesOnlyAsTheTableSays) {
    const Attempt ok{};
    const Attempt unlistable{.listable = false};
    const Attempt unmaterialised{.materialises = false};
    const Attempt moved{.movesDuringRead = true};
    struct Case {
        std::string name;
        std::vector<Attempt> script;
        int maximumAttempts;
        bool saved;
        int listings;
    };
    const std::vector<Case> cases{
        {"at once", {ok}, 3, true, 1},
        {"unlistable, then readable", {unlistable, ok}, 3, true, 2},
        {"a representation missing twice", {unmaterialised, unmaterialised, ok}, 3, true, 3},
        {"copied over during the read", {moved, ok}, 3, true, 2},
        {"three failures of every kind", {unlistable, unmaterialised, moved, ok}, 3, false, 3},
        {"unreadable for good", {unlistable}, 3, false, 3},
        {"no attempts asked still makes one", {unmaterialised, ok}, 0, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPasteboard pasteboard(richClipboard(), c.script);
        const auto snapshot = PasteboardSnapshot::capture(pasteboard, c.maximumAttempts);
        EXPECT_EQ(pasteboard.listings, c.listings);
        EXPECT_EQ(pasteboard.singleReads, 0) << "representations are read in batches only";
        ASSERT_EQ(snapshot.has_value(), c.saved);
        if (!snapshot) continue;
        EXPECT_EQ(snapshot->items, richClipboard());
        EXPECT_EQ(snapshot->capturedChangeCount, pasteboard.changeCount());
        // The last attempt asked once per item, for all of its types.
        const std::vector<std::vector<std::string>> lastBatches(pasteboard.batches.end() - 2, pasteboard.batches.end());
        EXPECT_EQ(lastBatches,
                  (std::vector<std::vector<std::string>>{{"public.utf8-plain-text", "public.html", "public.png"},
                                                         {std::string(kPasteboardPlainTextType)}}));
    }
}

TEST(PasteboardSnapshotCaptureTest, AnEmptyClipboardIsSavedAsEmptyWithoutReads) {
    ScriptedPasteboard pasteboard({}, {Attempt{}});
    const auto snapshot = PasteboardSnapshot::capture(pasteboard, 3);
    ASSERT_TRUE(snapshot);
    EXPECT_TRUE(snapshot->items.empty());
    EXPECT_TRUE(pasteboard.batches.empty());
}

// The port's own batched read, for a backend that answers one by one: every
// type in order, or nothing as soon as one cannot be provided.
class OneByOnePasteboard final : public Pasteboard {
public:
    std::vector<std::string> asked;
    std::int64_t changeCount() override { return 1; }
    std::optional<std::vector<PasteboardItemReference>> items() override { return std::nullopt; }
    std::optional<PasteboardBytes> data(const PasteboardItemReference&, std::string_view type) override {
        asked.emplace_back(type);
        if (type == "refused") return std::nullopt;
        return pasteboardBytes(std::string(type) + "!");
    }
    std::int64_t clearContents() override { return 1; }
    bool writeItems(const std::vector<PasteboardItem>&) override { return false; }
    bool replaceContents(const std::vector<PasteboardItem>&) override { return false; }
};

TEST(PasteboardSnapshotCaptureTest, TheDefaultBatchReadsInOrderAndStopsAtTheFirstRefusal) {
    OneByOnePasteboard pasteboard;
    const PasteboardItemReference item{.changeCount = 1, .index = 0, .types = {}};
    EXPECT_EQ(pasteboard.dataOfTypes(item, {"a", "b"}),
              (std::vector<PasteboardBytes>{pasteboardBytes("a!"), pasteboardBytes("b!")}));
    pasteboard.asked.clear();
    EXPECT_EQ(pasteboard.dataOfTypes(item, {"a", "refused", "c"}), std::nullopt);
    EXPECT_EQ(pasteboard.asked, (std::vector<std::string>{"a", "refused"}));
}

}  // namespace
}  // namespace murmo
