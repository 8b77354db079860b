#pragma once

// Everything the pasteboard does on the X server, on one connection that
// only the clipboard's thread uses (X11ClipboardPasteboard runs it): reading
// the CLIPBOARD selection, owning and serving it, and counting its owner
// changes as the XFixes extension reports them.
//
// The change count moves once for every owner change the server reports:
// another client taking the clipboard, its owner window going away or its
// client closing, and each of our own takeovers (clear and replace move it,
// a write after a clear does not). changeCount() makes a round trip first,
// so it reflects every change the server made before the call.
//
// While we own the clipboard, reads are served from memory, items and all,
// and another client's requests are answered by X11SelectionOwner. Reads of
// another owner go through X11SelectionReader, with its bounds.
//
// On the way out, content we own is handed on so that it outlives us
// (handOn): to the clipboard manager when one runs and saves it, else to the
// clipboard keeper program when one is given.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Pasteboard.h"
#include "platform/linux/x11/X11ClipboardEventPump.h"
#include "platform/linux/x11/X11ClipboardWindow.h"
#include "platform/linux/x11/X11Connection.h"
#include "platform/linux/x11/X11SelectionOwner.h"
#include "platform/linux/x11/X11SelectionReader.h"
#include "runtime/Error.h"

namespace murmo {

class X11ClipboardSession {
public:
    using Clock = std::chrono::steady_clock;
    // How long the server may take to hand out a timestamp.
    static constexpr std::chrono::milliseconds kTimestampTimeout{1000};
    // How long a clipboard manager may take to save our content.
    static constexpr std::chrono::milliseconds kManagerTimeout{2000};
    // How long the keeper may take to start, read our content and take the
    // clipboard over.
    static constexpr std::chrono::milliseconds kKeeperTimeout{3000};

    // `displayName` empty: $DISPLAY. Fails when the server cannot be reached
    // or offers no XFixes selection events.
    static Result<std::unique_ptr<X11ClipboardSession>> open(const std::string& displayName,
                                                             X11SelectionLimits limits = {});
    ~X11ClipboardSession();
    X11ClipboardSession(const X11ClipboardSession&) = delete;
    X11ClipboardSession& operator=(const X11ClipboardSession&) = delete;

    int fileDescriptor() const { return connection_->fileDescriptor(); }
    bool isBroken() const { return connection_->isBroken(); }

    // Handles every event received so far.
    void dispatchPending();
    // When housekeeping is due next (an idle transfer to drop), if ever.
    std::optional<Clock::time_point> nextDeadline() const { return owner_.nextExpiry(); }
    void runHousekeeping() { owner_.dropIdleTransfers(); }

    std::int64_t changeCount();
    std::optional<std::vector<PasteboardItemReference>> items();
    std::optional<PasteboardBytes> data(const PasteboardItemReference& item, std::string_view type);
    // Every one of `types` of the item, or nothing: another owner is asked
    // for all of them at once.
    std::optional<std::vector<PasteboardBytes>> dataOfTypes(const PasteboardItemReference& item,
                                                            const std::vector<std::string>& types);
    // The count, every item with all its types, the count again: as
    // Pasteboard::readContents(), on this thread.
    std::optional<PasteboardContents> readContents();
    // The new change count; the old one when the clipboard could not be
    // taken (a broken connection).
    std::int64_t clear();
    // False when we no longer own the clipboard we cleared.
    bool write(const std::vector<PasteboardItem>& items);
    // write(), and the change count it found; absent when it failed.
    std::optional<std::int64_t> writeCounted(const std::vector<PasteboardItem>& items);
    // items(), the change count they were listed at, and the first item's
    // data of `type`: while we own the clipboard, one round trip.
    PasteboardGlance glance(std::string_view type);
    // False, with nothing changed, when the clipboard could not be taken.
    bool replace(const std::vector<PasteboardItem>& items);
    // Reads another owner's item with all its types now and keeps it for the
    // next dataOfTypes() that asks for exactly those at the same change count
    // (a copy already kept for the same item stands); an owner change drops it.
    void prefetchContents();
    // When we own content on the clipboard (an empty clipboard is not
    // handed on): asks a clipboard manager, if one runs, to save it, serving
    // it until the manager answers or kManagerTimeout passes; when none saved
    // it and `keeper` is given, starts that program with the content and
    // waits until it owns the clipboard, at most kKeeperTimeout. Returns at
    // once otherwise.
    void handOn(const std::optional<std::filesystem::path>& keeper);

private:
    X11ClipboardSession(std::unique_ptr<X11Connection> connection, int fixesEventBase, X11SelectionLimits limits);

    void handle(_XEvent& event);
    bool ownsClipboard() const { return ownedAtCount_ && *ownedAtCount_ == changeCount_; }
    std::optional<unsigned long> serverTime();
    // Takes the clipboard with `items` ready to serve; false when it could
    // not be taken, our previous content then still served.
    bool takeOwnership(std::vector<PasteboardItem> items);
    // A target another owner offers, by name and atom.
    struct OfferedTarget {
        std::string name;
        unsigned long atom = 0;
    };
    std::optional<std::vector<OfferedTarget>> ownerTargets();
    // The owner's targets at `count`, listed once per count; null when they
    // cannot be read.
    const std::vector<OfferedTarget>* offeredTargets(std::int64_t count);
    // The offered target that gives `type`, best first; 0 when none does.
    unsigned long targetOfType(const std::vector<OfferedTarget>& offered, std::string_view type) const;
    // Our own items' representations of `types`, as data() reads them.
    std::optional<std::vector<PasteboardBytes>> ownedDataOfTypes(std::size_t index,
                                                                 const std::vector<std::string>& types) const;
    // True when a clipboard manager answered that it saved our content.
    bool offerToClipboardManager();
    void handOnToKeeper(const std::filesystem::path& keeper);

    std::unique_ptr<X11Connection> connection_;
    int fixesEventBase_;
    X11ClipboardWindow window_;
    unsigned long clipboardAtom_;
    unsigned long targetsAtom_;
    unsigned long timestampProperty_;
    unsigned long managerAtom_;
    unsigned long saveTargetsAtom_;
    unsigned long saveProperty_;
    X11ClipboardEventPump pump_;
    X11SelectionOwner owner_;
    X11SelectionReader reader_;

    std::int64_t changeCount_ = 0;
    // The last owner change the server reported.
    unsigned long lastOwner_ = 0;
    unsigned long lastOwnerTime_ = 0;
    // The change count of our ownership, while it may still hold.
    std::optional<std::int64_t> ownedAtCount_;
    unsigned long ownedSince_ = 0;
    std::vector<PasteboardItem> ownedItems_;
    // The targets of another owner, read at the change count given.
    std::optional<std::pair<std::int64_t, std::vector<OfferedTarget>>> listedTargets_;
    // Another owner's item read ahead, until one read takes it or the change
    // count moves.
    struct Prefetched {
        std::int64_t changeCount = 0;
        std::vector<std::string> types;
        std::vector<PasteboardBytes> data;

        // Whether this copy is what a read of `asked` at `count` would find.
        bool answers(std::int64_t count, const PasteboardItemReference& item,
                     const std::vector<std::string>& asked) const;
    };
    std::optional<Prefetched> prefetched_;
};

}  // namespace murmo
