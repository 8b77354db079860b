#include "platform/linux/x11/X11KeyEventTap.h"

#include <poll.h>

#include <array>
#include <chrono>

#include "platform/InputActivity.h"
#include "platform/linux/x11/X11InputDevices.h"
#include "platform/linux/x11/X11KeyCodes.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace murmo {

std::shared_ptr<X11KeyEventTap> X11KeyEventTap::open(const std::string& displayName, Shared shared,
                                                     KeyTapCallback callback) {
    auto grabbing = X11Connection::open(displayName);
    auto raw = X11Connection::open(displayName);
    if (!grabbing || !raw) return nullptr;
    Display* rawDisplay = (*raw)->display();

    const auto opcode = x11_input::xinput2Opcode(rawDisplay, 2);
    if (!opcode) return nullptr;

    std::array<unsigned char, XIMaskLen(XI_LASTEVENT)> bits{};
    XISetMask(bits.data(), XI_RawKeyPress);
    XISetMask(bits.data(), XI_RawKeyRelease);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(bits.size()), bits.data()};
    XISelectEvents(rawDisplay, DefaultRootWindow(rawDisplay), &mask, 1);
    auto xtest = x11_input::xtestDevices(rawDisplay);
    XSync(rawDisplay, False);

    // A held grabbed key then repeats as presses alone, with no release
    // between them.
    XkbSetDetectableAutoRepeat((*grabbing)->display(), True, nullptr);
    return std::make_shared<X11KeyEventTap>(Passkey{}, std::move(*grabbing), std::move(*raw), *opcode, std::move(xtest),
                                            std::move(shared), std::move(callback));
}

X11KeyEventTap::X11KeyEventTap(Passkey, std::unique_ptr<X11Connection> grabbing, std::unique_ptr<X11Connection> raw,
                               int inputOpcode, std::set<int> xtestDevices, Shared shared, KeyTapCallback callback)
    : grabbing_(std::move(grabbing)),
      raw_(std::move(raw)),
      inputOpcode_(inputOpcode),
      xtestDevices_(std::move(xtestDevices)),
      callback_(std::move(callback)),
      keymapClaims_(*grabbing_, std::move(shared.heldKeys)),
      claims_(*grabbing_),
      ownGrab_(std::move(shared.ownGrab)),
      claimedKeys_(std::move(shared.claimedKeys)) {
    // Keys already down (a modifier held while the tap starts) count as held,
    // so the first events carry the right flags.
    std::array<char, 32> keys{};
    XQueryKeymap(grabbing_->display(), keys.data());
    for (unsigned keycode = 8; keycode < 256; ++keycode) {
        if (keys[keycode / 8] & (1 << (keycode % 8))) held_[keycode] = HeldKey{};
    }
}

X11KeyEventTap::~X11KeyEventTap() {
    std::lock_guard lock(mutex_);
    releaseClaimsLocked();
}

void X11KeyEventTap::setEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    if (valid_ && !noticeSent_) enabled_ = enabled;
}

bool X11KeyEventTap::isEnabled() const {
    std::lock_guard lock(mutex_);
    return enabled_;
}

void X11KeyEventTap::invalidate() {
    KeyTapCallback dropped;
    {
        std::lock_guard lock(mutex_);
        if (!valid_) return;
        valid_ = false;
        enabled_ = false;
        dropped = std::move(callback_);
        callback_ = nullptr;
        releaseClaimsLocked();
    }
    wakeup_.signal();
}

bool X11KeyEventTap::setSwallowCandidates(const KeyTapSwallowCandidates& candidates) {
    bool claimed = false;
    {
        std::lock_guard lock(mutex_);
        releaseClaimsLocked();
        if (valid_ && !brokenLocked()) {
            claimed = claimLocked(candidates);
            if (!claimed) releaseClaimsLocked();
        }
    }
    // Claiming reads from the connection: events it queued are served now.
    wakeup_.signal();
    return claimed;
}

bool X11KeyEventTap::claimLocked(const KeyTapSwallowCandidates& candidates) {
    Display* display = grabbing_->display();
    if (candidates.wholeKeyboard) {
        if (XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync, CurrentTime) !=
            GrabSuccess) {
            return false;
        }
        keyboardGrabbed_ = true;
        keyboardHold_.emplace(ownGrab_);
    }
    // The shortcut itself held by another client is refused either way.
    if (!claims_.rootIsFree(candidates.keys)) return false;
    std::set<unsigned> withheld;
    std::vector<KeyTapSwallowCandidate> grabbed;
    std::vector<X11ClaimedKeys::Key> claimed;
    for (const auto& candidate : candidates.keys) {
        const auto keycode = X11KeyCodes::xKeyCode(candidate.keyCode);
        if (keycode == X11KeyCodes::kMenuXKeyCode && candidate.flags == 0 && keymapClaims_.canClaim(*keycode)) {
            withheld.insert(*keycode);
        } else {
            grabbed.push_back(candidate);
        }
        if (keycode) claimed.push_back(X11ClaimedKeys::Key{.xKeyCode = *keycode, .flags = candidate.flags});
    }
    if (!keymapClaims_.claim(withheld) || !claims_.claim(grabbed) || grabbing_->isBroken()) return false;
    if (claimedKeys_) claimedKeysClaim_.emplace(claimedKeys_, std::move(claimed));
    return true;
}

// Gives every claim back. A press the server holds for a verdict is let
// through first, and ending the grab a swallowed press began sends that key's
// release to the focused window: no key stays held anywhere.
void X11KeyEventTap::releaseClaimsLocked() {
    if (!grabbing_->isBroken() && (keyboardGrabbed_ || !claims_.empty() || swallowedKey_)) {
        Display* display = grabbing_->display();
        XAllowEvents(display, ReplayKeyboard, CurrentTime);
        XUngrabKeyboard(display, CurrentTime);
        XFlush(display);
    }
    claims_.release();
    keymapClaims_.release();
    claimedKeysClaim_.reset();
    keyboardGrabbed_ = false;
    keyboardHold_.reset();
    swallowedKey_.reset();
    swallowedKeyHold_.reset();
}

bool X11KeyEventTap::brokenLocked() const { return grabbing_->isBroken() || raw_->isBroken(); }

std::uint64_t X11KeyEventTap::flagsLocked() const {
    std::uint64_t flags = 0;
    for (const auto& [keycode, key] : held_) {
        if (const auto* entry = X11KeyCodes::byXKeyCode(keycode); entry && entry->modifier) flags |= entry->flag;
    }
    return flags;
}

KeyTapEvent X11KeyEventTap::eventLocked(unsigned xKeyCode, bool press, bool synthetic, bool repeat) const {
    const auto* entry = X11KeyCodes::byXKeyCode(xKeyCode);
    KeyTapEvent event;
    if (entry && entry->modifier) {
        event.type = KeyTapEventType::flagsChanged;
    } else {
        event.type = press ? KeyTapEventType::keyDown : KeyTapEventType::keyUp;
    }
    event.keyCode = X11KeyCodes::virtualKeyCode(xKeyCode);
    event.flags = flagsLocked();
    event.autorepeat = repeat ? 1 : 0;
    // X11 events carry no user-data field, so the source device decides:
    // every event from the XTest device counts as the application's own.
    event.sourceUserData = synthetic ? kSyntheticEventUserDataMarker : 0;
    return event;
}

std::optional<X11KeyEventTap::Work> X11KeyEventTap::rawWorkLocked() {
    Display* display = raw_->display();
    while (!raw_->isBroken() && XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        XGenericEventCookie* cookie = &event.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != inputOpcode_ || !XGetEventData(display, cookie)) {
            continue;
        }
        const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
        const int type = cookie->evtype;
        const auto keycode = static_cast<unsigned>(raw->detail);
        const unsigned long time = raw->time;
        const bool synthetic = xtestDevices_.contains(raw->sourceid);
        XFreeEventData(display, cookie);
        if (keycode < 8 || keycode > 255) continue;

        if (type == XI_RawKeyPress) {
            const auto found = held_.find(keycode);
            // Its grab reached the callback first.
            if (found != held_.end() && found->second.fromGrab && found->second.time == time) continue;
            held_[keycode] = HeldKey{.time = time, .synthetic = synthetic, .fromGrab = false, .verdict = std::nullopt};
            return Work{eventLocked(keycode, true, synthetic, false), Work::Source::raw, keycode, time};
        }
        if (type == XI_RawKeyRelease) {
            held_.erase(keycode);
            keyWentUpLocked(keycode);
            return Work{eventLocked(keycode, false, synthetic, false), Work::Source::raw, keycode, time};
        }
    }
    return std::nullopt;
}

std::optional<X11KeyEventTap::Work> X11KeyEventTap::grabWorkLocked(bool& deferred) {
    Display* display = grabbing_->display();
    while (!grabbing_->isBroken() && XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
            keymapClaims_.mappingChanged();
            continue;
        }
        if (claims_.handleEvent(event)) continue;
        // Releases are reported from the raw events; a grab only adds
        // repeats.
        if (event.type != KeyPress) continue;
        const unsigned keycode = event.xkey.keycode;
        const unsigned long time = event.xkey.time;
        const auto found = held_.find(keycode);
        if (found != held_.end() && found->second.time == time && found->second.verdict) {
            // The press the raw event already gave the callback.
            allowLocked(*found->second.verdict, keycode);
            continue;
        }
        if (const auto* seen = seenPressLocked(keycode, time)) {
            // The same, its key already up again (a posted key comes and goes
            // at once): it never counts twice, and never as the user's.
            allowLocked(seen->verdict, keycode);
            continue;
        }
        if (found != held_.end() && found->second.time < time) {
            const auto* entry = X11KeyCodes::byXKeyCode(keycode);
            if (entry && entry->modifier) {
                allowLocked(KeyTapVerdict::pass, keycode);
                continue;
            }
            return Work{eventLocked(keycode, true, found->second.synthetic, true), Work::Source::grab, keycode, time};
        }
        const std::pair key{keycode, time};
        if (lookedForRawPress_ != key) {
            // The raw event of this press left the server before the grab's
            // event did; after a round trip on the raw connection it is in
            // hand. This press waits behind it.
            lookedForRawPress_ = key;
            XSync(raw_->display(), False);
            XPutBackEvent(display, &event);
            deferred = true;
            return std::nullopt;
        }
        // No raw event for it: the grab's own event reaches the callback.
        held_[keycode] = HeldKey{.time = time, .synthetic = false, .fromGrab = true, .verdict = std::nullopt};
        return Work{eventLocked(keycode, true, false, false), Work::Source::grab, keycode, time};
    }
    return std::nullopt;
}

void X11KeyEventTap::discardPendingLocked() {
    for (auto* connection : {raw_.get(), grabbing_.get()}) {
        Display* display = connection->display();
        while (!connection->isBroken() && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
        }
    }
}

std::optional<X11KeyEventTap::Work> X11KeyEventTap::nextWorkLocked() {
    if (!valid_) {
        discardPendingLocked();
        return std::nullopt;
    }
    while (true) {
        if (brokenLocked()) {
            if (noticeSent_) return std::nullopt;
            noticeSent_ = true;
            enabled_ = false;
            releaseClaimsLocked();
            return Work{KeyTapEvent{.type = KeyTapEventType::tapDisabledByTimeout}, Work::Source::notice, 0};
        }
        // Raw events first: a grabbed press is matched with its raw event.
        if (auto work = rawWorkLocked()) return work;
        bool deferred = false;
        if (auto work = grabWorkLocked(deferred)) return work;
        if (!deferred && !brokenLocked()) return std::nullopt;
    }
}

void X11KeyEventTap::allowLocked(KeyTapVerdict verdict, unsigned keycode) {
    if (grabbing_->isBroken()) return;
    // Either mode is ignored when the keyboard is not held for this client:
    // a repeat inside a grab already active needs no release.
    XAllowEvents(grabbing_->display(), verdict == KeyTapVerdict::swallow ? AsyncKeyboard : ReplayKeyboard, CurrentTime);
    XFlush(grabbing_->display());
    // The first press swallowed is the one whose grab now holds the keyboard,
    // until that key goes up; later keys only pass through the same grab.
    if (verdict == KeyTapVerdict::swallow && !swallowedKey_ && held_.contains(keycode)) {
        swallowedKey_ = keycode;
        swallowedKeyHold_.emplace(ownGrab_);
    }
}

const X11KeyEventTap::SeenPress* X11KeyEventTap::seenPressLocked(unsigned keycode, unsigned long time) const {
    for (const auto& seen : seenPresses_) {
        if (seen.keycode == keycode && seen.time == time) return &seen;
    }
    return nullptr;
}

void X11KeyEventTap::rememberVerdictLocked(unsigned keycode, unsigned long time, KeyTapVerdict verdict) {
    seenPresses_.push_back(SeenPress{.keycode = keycode, .time = time, .verdict = verdict});
    if (seenPresses_.size() > kSeenPressesKept) seenPresses_.pop_front();
}

void X11KeyEventTap::keyWentUpLocked(unsigned keycode) {
    if (swallowedKey_ != keycode) return;
    // The server ended the grab with the key's release.
    swallowedKey_.reset();
    swallowedKeyHold_.reset();
}

void X11KeyEventTap::finishLocked(const Work& work, KeyTapVerdict verdict) {
    if (work.source == Work::Source::notice) return;
    if (isTapDisabledNotice(work.event.type)) return;
    const bool press = work.event.type == KeyTapEventType::keyDown ||
                       (work.event.type == KeyTapEventType::flagsChanged && held_.contains(work.xKeyCode));
    if (press && work.event.autorepeat == 0) {
        if (auto found = held_.find(work.xKeyCode); found != held_.end()) found->second.verdict = verdict;
        rememberVerdictLocked(work.xKeyCode, work.time, verdict);
    }
    // An invalidated tap has let its held press through already.
    if (work.source == Work::Source::grab && valid_) allowLocked(verdict, work.xKeyCode);
}

bool X11KeyEventTap::serveOne() {
    Work work;
    KeyTapCallback callback;
    {
        std::lock_guard lock(mutex_);
        auto next = nextWorkLocked();
        if (!next) return false;
        work = std::move(*next);
        const bool notice = work.source == Work::Source::notice;
        if (valid_ && (enabled_ || notice)) callback = callback_;
    }
    auto verdict = callback ? callback(work.event) : KeyTapVerdict::pass;
    if (work.source == Work::Source::notice) verdict = KeyTapVerdict::pass;
    std::lock_guard lock(mutex_);
    finishLocked(work, verdict);
    return true;
}

void X11KeyEventTap::attachToCurrentThread() {
    std::lock_guard lock(mutex_);
    servingThread_ = std::this_thread::get_id();
}

bool X11KeyEventTap::runOnce(Duration timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        {
            std::lock_guard lock(mutex_);
            if (servingThread_ != std::this_thread::get_id()) return false;
        }
        if (serveOne()) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        waitForEvents(std::chrono::duration_cast<Duration>(deadline - now));
    }
}

void X11KeyEventTap::waitForEvents(Duration timeout) {
    std::vector<pollfd> fds{{wakeup_.fd(), POLLIN, 0}};
    {
        std::lock_guard lock(mutex_);
        // A broken connection reads as ready for ever; an invalidated tap
        // waits only to be woken.
        if (valid_ && !brokenLocked()) {
            fds.push_back({raw_->fileDescriptor(), POLLIN, 0});
            fds.push_back({grabbing_->fileDescriptor(), POLLIN, 0});
        }
    }
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
    ::poll(fds.data(), fds.size(), static_cast<int>(milliseconds));
    wakeup_.acknowledge();
}

void X11KeyEventTap::detachThread() {
    {
        std::lock_guard lock(mutex_);
        servingThread_.reset();
    }
    wakeup_.signal();
}

void X11KeyEventTap::attachToMainLoop(MainLoop& loop) {
    std::lock_guard lock(mutex_);
    loop_ = &loop;
    const std::weak_ptr<X11KeyEventTap> weak = weak_from_this();
    const auto pass = [weak] {
        if (auto self = weak.lock()) self->serveMainLoopPass();
    };
    connectionWatches_.clear();
    connectionWatches_.push_back(loop.watchReadable(raw_->fileDescriptor(), pass));
    connectionWatches_.push_back(loop.watchReadable(grabbing_->fileDescriptor(), pass));
    wakeupWatch_ = loop.watchReadable(wakeup_.fd(), pass);
    // Events already read into the connections' queues.
    wakeup_.signal();
}

void X11KeyEventTap::detachFromMainLoop() {
    std::vector<ReadableWatch> watches;
    std::optional<ReadableWatch> wakeupWatch;
    {
        std::lock_guard lock(mutex_);
        loop_ = nullptr;
        watches = std::move(connectionWatches_);
        connectionWatches_.clear();
        wakeupWatch = std::move(wakeupWatch_);
        wakeupWatch_.reset();
    }
}

void X11KeyEventTap::serveMainLoopPass() {
    wakeup_.acknowledge();
    {
        std::lock_guard lock(mutex_);
        if (!loop_) return;
    }
    while (serveOne()) {
    }
    std::lock_guard lock(mutex_);
    // A broken connection reads as ready for ever: stop watching it.
    if (brokenLocked() || !valid_) {
        for (auto& watch : connectionWatches_) watch.cancel();
    }
}

}  // namespace murmo
