#include "platform/linux/x11/X11ClipboardSession.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/linux/x11/X11ClipboardHandoff.h"
#include "platform/linux/x11/X11ClipboardKeeperLaunch.h"
#include "platform/linux/x11/X11ClipboardMemory.h"
#include "platform/linux/x11/X11ClipboardTargets.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace murmo {

namespace {

std::vector<unsigned long> atomsOf(const X11SelectionData& data) {
    std::vector<unsigned long> atoms;
    if (data.format != 32) return atoms;
    for (std::size_t offset = 0; offset + 4 <= data.bytes.size(); offset += 4) {
        std::uint32_t atom = 0;
        std::memcpy(&atom, data.bytes.data() + offset, sizeof atom);
        atoms.push_back(atom);
    }
    return atoms;
}

}  // namespace

Result<std::unique_ptr<X11ClipboardSession>> X11ClipboardSession::open(const std::string& displayName,
                                                                       X11SelectionLimits limits) {
    auto connection = X11Connection::open(displayName);
    if (!connection) return std::unexpected(connection.error());
    Display* display = (*connection)->display();
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    // The version must be asked for before the extension is used.
    if (!XFixesQueryExtension(display, &eventBase, &errorBase) || !XFixesQueryVersion(display, &major, &minor) ||
        major < 1) {
        return fail(std::string(kX11ErrorDomain), 3, "The X server offers no XFixes selection events.", "XFIXES");
    }
    std::unique_ptr<X11ClipboardSession> session(new X11ClipboardSession(std::move(*connection), eventBase, limits));
    XSync(display, False);
    if (session->isBroken()) return fail(std::string(kX11ErrorDomain), 1, "The X server went away.", "XFIXES");
    return session;
}

X11ClipboardSession::X11ClipboardSession(std::unique_ptr<X11Connection> connection, int fixesEventBase,
                                         X11SelectionLimits limits)
    : connection_(std::move(connection)),
      fixesEventBase_(fixesEventBase),
      window_(*connection_),
      clipboardAtom_(XInternAtom(connection_->display(), "CLIPBOARD", False)),
      targetsAtom_(XInternAtom(connection_->display(), "TARGETS", False)),
      timestampProperty_(XInternAtom(connection_->display(), "MURMO_TIMESTAMP", False)),
      managerAtom_(XInternAtom(connection_->display(), "CLIPBOARD_MANAGER", False)),
      saveTargetsAtom_(XInternAtom(connection_->display(), "SAVE_TARGETS", False)),
      saveProperty_(XInternAtom(connection_->display(), "MURMO_SAVE_TARGETS", False)),
      pump_(*connection_, [this](XEvent& event) { handle(event); }),
      owner_(*connection_, window_.id(), clipboardAtom_),
      reader_(*connection_, pump_, limits) {
    XFixesSelectSelectionInput(connection_->display(), window_.id(), clipboardAtom_,
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
}

X11ClipboardSession::~X11ClipboardSession() = default;

void X11ClipboardSession::dispatchPending() { pump_.drain(); }

void X11ClipboardSession::handle(XEvent& event) {
    if (event.type == fixesEventBase_ + XFixesSelectionNotify) {
        const auto& notice = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
        if (notice.selection != clipboardAtom_) return;
        ++changeCount_;
        // A copy read ahead belongs to the owner before: nothing can ask for it now.
        prefetched_.reset();
        lastOwner_ = notice.owner;
        lastOwnerTime_ = notice.selection_timestamp;
        return;
    }
    owner_.handle(event);
}

std::int64_t X11ClipboardSession::changeCount() {
    if (!isBroken()) XSync(connection_->display(), False);
    dispatchPending();
    return changeCount_;
}

std::optional<unsigned long> X11ClipboardSession::serverTime() {
    if (isBroken()) return std::nullopt;
    // An empty append changes nothing but is stamped with the server's time.
    XChangeProperty(connection_->display(), window_.id(), timestampProperty_, XA_INTEGER, 8, PropModeAppend, nullptr,
                    0);
    std::optional<unsigned long> time;
    pump_.waitFor(Clock::now() + kTimestampTimeout, [&](XEvent& event) {
        if (event.type != PropertyNotify || event.xproperty.window != window_.id() ||
            event.xproperty.atom != timestampProperty_) {
            return false;
        }
        time = event.xproperty.time;
        return true;
    });
    return time;
}

bool X11ClipboardSession::takeOwnership(std::vector<PasteboardItem> items) {
    prefetched_.reset();
    const auto time = serverTime();
    if (!time) return false;
    Display* display = connection_->display();
    XSetSelectionOwner(display, clipboardAtom_, window_.id(), *time);
    // No event is handled before the new content is in place: a request that
    // comes right after the takeover is served the new content.
    if (XGetSelectionOwner(display, clipboardAtom_) != window_.id()) return false;
    ownedItems_ = std::move(items);
    owner_.serve(x11_clipboard::servedTargets(ownedItems_), *time);
    ownedSince_ = *time;
    // The owner's reply came after the server's notice of our takeover: the
    // notice is in, no further round trip needed to count it.
    dispatchPending();
    // Ours until the next owner change; already gone if one followed.
    ownedAtCount_.reset();
    if (lastOwner_ == window_.id() && lastOwnerTime_ == *time) ownedAtCount_ = changeCount_;
    return true;
}

std::int64_t X11ClipboardSession::clear() {
    if (takeOwnership({})) return changeCount_;
    return changeCount();
}

bool X11ClipboardSession::write(const std::vector<PasteboardItem>& items) {
    changeCount();
    if (isBroken() || !ownsClipboard()) return false;
    ownedItems_.insert(ownedItems_.end(), items.begin(), items.end());
    owner_.serve(x11_clipboard::servedTargets(ownedItems_), ownedSince_);
    return true;
}

std::optional<std::int64_t> X11ClipboardSession::writeCounted(const std::vector<PasteboardItem>& items) {
    if (!write(items)) return std::nullopt;
    return changeCount_;
}

PasteboardGlance X11ClipboardSession::glance(std::string_view type) {
    const auto listed = items();
    PasteboardGlance seen{.changeCount = changeCount_};
    if (!listed) return seen;
    seen.itemCount = listed->size();
    if (listed->empty()) return seen;
    if (ownsClipboard()) {
        if (const auto* bytes = ownedItems_.front().data(type)) seen.firstItemData = *bytes;
        return seen;
    }
    seen.firstItemData = data(listed->front(), type);
    return seen;
}

bool X11ClipboardSession::replace(const std::vector<PasteboardItem>& items) { return takeOwnership(items); }

std::optional<std::vector<X11ClipboardSession::OfferedTarget>> X11ClipboardSession::ownerTargets() {
    const auto listed = reader_.convert(clipboardAtom_, targetsAtom_);
    if (!listed || listed->format != 32) return std::nullopt;
    const auto atoms = atomsOf(*listed);
    std::vector<OfferedTarget> offered;
    if (atoms.empty()) return offered;
    std::vector<Atom> asked(atoms.begin(), atoms.end());
    std::vector<char*> names(atoms.size(), nullptr);
    // All names in one round trip. An atom the server does not know gives a
    // protocol error, dropped, and no name.
    XGetAtomNames(connection_->display(), asked.data(), static_cast<int>(asked.size()), names.data());
    for (std::size_t index = 0; index < atoms.size(); ++index) {
        const X11ClipboardMemory<char> name(names[index]);
        if (name.get()) offered.push_back(OfferedTarget{.name = name.get(), .atom = atoms[index]});
    }
    return offered;
}

const std::vector<X11ClipboardSession::OfferedTarget>* X11ClipboardSession::offeredTargets(std::int64_t count) {
    if (!listedTargets_ || listedTargets_->first != count) {
        auto targets = ownerTargets();
        if (!targets) return nullptr;
        listedTargets_.emplace(count, std::move(*targets));
    }
    return &listedTargets_->second;
}

unsigned long X11ClipboardSession::targetOfType(const std::vector<OfferedTarget>& offered,
                                                std::string_view type) const {
    for (const auto& candidate : x11_clipboard::targetsOfType(type)) {
        const auto found =
            std::ranges::find_if(offered, [&](const OfferedTarget& target) { return target.name == candidate; });
        if (found != offered.end()) return found->atom;
    }
    return None;
}

std::optional<std::vector<PasteboardItemReference>> X11ClipboardSession::items() {
    // A server that is gone holds no clipboard, not even ours.
    const auto count = changeCount();
    if (isBroken()) return std::nullopt;
    std::vector<PasteboardItemReference> listed;
    if (ownsClipboard()) {
        for (std::size_t index = 0; index < ownedItems_.size(); ++index) {
            PasteboardItemReference reference{.changeCount = count, .index = index};
            for (const auto& representation : ownedItems_[index].representations) {
                reference.types.push_back(representation.type);
            }
            listed.push_back(std::move(reference));
        }
        return listed;
    }
    if (XGetSelectionOwner(connection_->display(), clipboardAtom_) == None) return listed;
    auto targets = ownerTargets();
    if (!targets) return std::nullopt;
    std::vector<std::string> names;
    for (const auto& target : *targets) names.push_back(target.name);
    auto types = x11_clipboard::typesOfTargets(names);
    listedTargets_.emplace(count, std::move(*targets));
    if (!types.empty()) listed.push_back(PasteboardItemReference{.changeCount = count, .index = 0, .types = types});
    return listed;
}

std::optional<PasteboardBytes> X11ClipboardSession::data(const PasteboardItemReference& item, std::string_view type) {
    auto read = dataOfTypes(item, {std::string(type)});
    if (!read) return std::nullopt;
    return std::move(read->front());
}

std::optional<std::vector<PasteboardBytes>> X11ClipboardSession::ownedDataOfTypes(
    std::size_t index, const std::vector<std::string>& types) const {
    if (index >= ownedItems_.size()) return std::nullopt;
    std::vector<PasteboardBytes> read;
    for (const auto& type : types) {
        const auto* bytes = ownedItems_[index].data(type);
        if (!bytes) return std::nullopt;
        read.push_back(*bytes);
    }
    return read;
}

std::optional<PasteboardContents> X11ClipboardSession::readContents() {
    PasteboardContents contents{.changeCount = changeCount()};
    // The copy read ahead at this count is the whole clipboard as it stands:
    // its owner was listed and read since the last owner change.
    auto prefetched = std::exchange(prefetched_, std::nullopt);
    if (prefetched && prefetched->changeCount == contents.changeCount && !ownsClipboard()) {
        PasteboardItem item;
        for (std::size_t index = 0; index < prefetched->types.size(); ++index) {
            item.representations.push_back(
                {.type = prefetched->types[index], .data = std::move(prefetched->data[index])});
        }
        contents.items.push_back(std::move(item));
        return contents;
    }
    const auto listed = items();
    if (!listed) return std::nullopt;
    for (const auto& reference : *listed) {
        auto data = dataOfTypes(reference, reference.types);
        if (!data || data->size() != reference.types.size()) return std::nullopt;
        PasteboardItem item;
        for (std::size_t index = 0; index < reference.types.size(); ++index) {
            item.representations.push_back({.type = reference.types[index], .data = std::move((*data)[index])});
        }
        contents.items.push_back(std::move(item));
    }
    if (changeCount() != contents.changeCount) return std::nullopt;
    return contents;
}

void X11ClipboardSession::prefetchContents() {
    const auto listed = items();
    if (!listed || listed->size() != 1 || ownsClipboard()) {
        prefetched_.reset();
        return;
    }
    const auto& item = listed->front();
    // A copy already read ahead of this very item stands: asked again
    // before it was taken, nothing new is read.
    if (prefetched_ && prefetched_->answers(item.changeCount, item, item.types)) return;
    prefetched_.reset();
    auto data = dataOfTypes(item, item.types);
    if (data) prefetched_ = Prefetched{.changeCount = item.changeCount, .types = item.types, .data = std::move(*data)};
}

bool X11ClipboardSession::Prefetched::answers(std::int64_t count, const PasteboardItemReference& item,
                                              const std::vector<std::string>& asked) const {
    return changeCount == count && item.index == 0 && types == asked;
}

std::optional<std::vector<PasteboardBytes>> X11ClipboardSession::dataOfTypes(const PasteboardItemReference& item,
                                                                             const std::vector<std::string>& types) {
    // Every read takes the copy read ahead: it answers this read or none.
    auto prefetched = std::exchange(prefetched_, std::nullopt);
    const auto count = changeCount();
    if (isBroken() || item.changeCount != count) return std::nullopt;
    if (ownsClipboard()) return ownedDataOfTypes(item.index, types);
    if (prefetched && prefetched->answers(count, item, types)) return std::move(prefetched->data);
    if (item.index != 0) return std::nullopt;
    const auto* offered = offeredTargets(count);
    if (!offered) return std::nullopt;
    // Each target asked for once, however many types it gives.
    std::vector<unsigned long> targets;
    std::vector<std::size_t> slotOfType;
    for (const auto& type : types) {
        const auto target = targetOfType(*offered, type);
        if (target == None) return std::nullopt;
        const auto known = std::ranges::find(targets, target);
        slotOfType.push_back(static_cast<std::size_t>(known - targets.begin()));
        if (known == targets.end()) targets.push_back(target);
    }
    auto converted = reader_.convertAll(clipboardAtom_, targets);
    // Data read across an owner change may be the next owner's.
    if (changeCount() != count) return std::nullopt;
    std::vector<PasteboardBytes> read;
    for (auto slot = slotOfType.begin(); slot != slotOfType.end(); ++slot) {
        auto& bytes = converted[*slot];
        if (!bytes) return std::nullopt;
        const bool neededAgain = std::find(std::next(slot), slotOfType.end(), *slot) != slotOfType.end();
        read.push_back(neededAgain ? bytes->bytes : std::move(bytes->bytes));
    }
    return read;
}

void X11ClipboardSession::handOn(const std::optional<std::filesystem::path>& keeper) {
    if (isBroken()) return;
    changeCount();
    if (!ownsClipboard() || owner_.served().empty()) return;
    if (offerToClipboardManager()) return;
    // A manager that refused may still have taken the clipboard.
    changeCount();
    if (keeper && ownsClipboard() && !owner_.served().empty()) handOnToKeeper(*keeper);
}

bool X11ClipboardSession::offerToClipboardManager() {
    Display* display = connection_->display();
    if (XGetSelectionOwner(display, managerAtom_) == None) return false;
    std::vector<long> targets;
    for (const auto& served : owner_.served()) {
        targets.push_back(static_cast<long>(XInternAtom(display, served.target.c_str(), False)));
    }
    XChangeProperty(display, window_.id(), saveProperty_, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(targets.data()), static_cast<int>(targets.size()));
    XConvertSelection(display, managerAtom_, saveTargetsAtom_, saveProperty_, window_.id(), CurrentTime);
    // The manager reads our content (served meanwhile) before it answers;
    // an answer without a property is a refusal.
    bool saved = false;
    pump_.waitFor(Clock::now() + kManagerTimeout, [&](XEvent& event) {
        if (event.type != SelectionNotify || event.xselection.requestor != window_.id() ||
            event.xselection.selection != managerAtom_) {
            return false;
        }
        saved = event.xselection.property != None;
        return true;
    });
    XDeleteProperty(display, window_.id(), saveProperty_);
    return saved;
}

void X11ClipboardSession::handOnToKeeper(const std::filesystem::path& keeper) {
    // The keeper takes over as of now: whoever copies after this keeps the
    // clipboard.
    const auto time = serverTime();
    if (!time) return;
    const X11ClipboardHandoff handoff{
        .displayName = DisplayString(connection_->display()), .serverTime = *time, .targets = owner_.served()};
    handOnToClipboardKeeper(keeper, handoff, Clock::now() + kKeeperTimeout);
}

}  // namespace murmo
