#include "platform/linux/x11/X11RawInputListener.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include <cerrno>

#include <poll.h>

#include "platform/InputActivity.h"
#include "platform/linux/x11/X11InputDevices.h"
#include "platform/linux/x11/X11KeyCodes.h"
#include "platform/linux/x11/X11ModifierKeys.h"
#include "platform/linux/x11/X11RawEventConnection.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace murmo {

namespace {

constexpr std::size_t indexOf(InputEventType type) {
    switch (type) {
        case InputEventType::keyDown: return 0;
        case InputEventType::leftMouseDown: return 1;
        case InputEventType::rightMouseDown: return 2;
        case InputEventType::otherMouseDown: return 3;
    }
    return 0;
}

// Buttons 4 to 7 are the wheel's steps, not presses.
std::optional<InputEventType> buttonType(int button) {
    if (button == 1) return InputEventType::leftMouseDown;
    if (button == 3) return InputEventType::rightMouseDown;
    if (button == 2 || button > 7) return InputEventType::otherMouseDown;
    return std::nullopt;
}

}  // namespace

Result<std::shared_ptr<X11RawInputListener>> X11RawInputListener::open(
    const std::string& displayName, std::shared_ptr<const X11ClaimedKeys> claimedKeys) {
    // On the master devices each press arrives once (all devices would add
    // each slave's copy); the hierarchy of every device, for XTest's.
    auto opened = openX11RawEventConnection(
        displayName, {{XIAllMasterDevices, {XI_RawKeyPress, XI_RawKeyRelease, XI_RawButtonPress}},
                      {XIAllDevices, {XI_HierarchyChanged}}});
    if (!opened) return std::unexpected(opened.error());
    return std::shared_ptr<X11RawInputListener>(
        new X11RawInputListener(std::move(opened->connection), opened->opcode, std::move(claimedKeys)));
}

X11RawInputListener::X11RawInputListener(std::unique_ptr<X11Connection> connection, int opcode,
                                         std::shared_ptr<const X11ClaimedKeys> claimedKeys)
    : connection_(std::move(connection)), opcode_(opcode), claimedKeys_(std::move(claimedKeys)) {
    findXTestDevices();
    readKeyboardMap();
    // Keys already down when it opens (a modifier held) count as held.
    std::array<char, 32> down{};
    XQueryKeymap(connection_->display(), down.data());
    for (unsigned keycode = 8; keycode < 256; ++keycode) {
        if (down[keycode / 8] & (1 << (keycode % 8))) heldKeys_.set(keycode);
    }
    thread_ = std::thread([this] {
        run();
        connection_.reset();
        listening_.store(false);
    });
}

X11RawInputListener::~X11RawInputListener() {
    stopping_.store(true);
    stop_.signal();
    thread_.join();
}

std::uint32_t X11RawInputListener::userEventCount(InputEventType type) const {
    return counts_[indexOf(type)].load(std::memory_order_relaxed);
}

std::uint64_t X11RawInputListener::addObserver(Observer observer) {
    const std::lock_guard lock(observersMutex_);
    const auto id = nextObserverID_++;
    observers_.emplace(id, std::move(observer));
    return id;
}

void X11RawInputListener::removeObserver(std::uint64_t id) {
    const std::lock_guard lock(observersMutex_);
    observers_.erase(id);
}

void X11RawInputListener::run() {
    Display* display = connection_->display();
    std::array<pollfd, 2> waits{pollfd{.fd = connection_->fileDescriptor(), .events = POLLIN, .revents = 0},
                                pollfd{.fd = stop_.fd(), .events = POLLIN, .revents = 0}};
    while (!stopping_.load()) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MappingNotify) {
                XRefreshKeyboardMapping(&event.xmapping);
                readKeyboardMap();
            } else if (event.xcookie.type == GenericEvent && event.xcookie.extension == opcode_ &&
                       XGetEventData(display, &event.xcookie)) {
                handle(&event.xcookie);
                XFreeEventData(display, &event.xcookie);
            }
        }
        countRepeats();
        // A broken connection stays readable for ever: nothing more to hear.
        if (connection_->isBroken()) return;
        int timeout = -1;
        if (const auto next = repeats_.nextRepeat()) {
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - X11AutoRepeat::Clock::now());
            timeout = static_cast<int>(std::max<std::int64_t>(wait.count(), 0));
        }
        if (poll(waits.data(), waits.size(), timeout) < 0 && errno != EINTR) return;
    }
}

void X11RawInputListener::handle(void* data) {
    auto& cookie = *static_cast<XGenericEventCookie*>(data);
    if (cookie.evtype == XI_HierarchyChanged) {
        findXTestDevices();
        return;
    }
    const auto& raw = *static_cast<const XIRawEvent*>(cookie.data);
    const bool synthetic = xtestDevices_.contains(raw.sourceid);
    if (cookie.evtype == XI_RawKeyPress) {
        keyPressed(static_cast<unsigned>(raw.detail), synthetic);
    } else if (cookie.evtype == XI_RawKeyRelease) {
        keyReleased(static_cast<unsigned>(raw.detail));
    } else if (cookie.evtype == XI_RawButtonPress) {
        if (const auto type = buttonType(raw.detail)) count(*type, synthetic);
    }
}

void X11RawInputListener::keyPressed(unsigned keycode, bool synthetic) {
    if (keycode >= heldKeys_.size()) return;
    // The flags this press is made with: the modifiers held before it.
    const auto flags = heldFlags();
    heldKeys_.set(keycode);
    const bool typed =
        !synthetic && !modifierKeys_.test(keycode) && !(claimedKeys_ && claimedKeys_->claims(keycode, flags));
    // Every press takes the server's repeat over, the application's own too.
    repeats_.pressed(keycode, typed, repeatControls(), X11AutoRepeat::Clock::now());
    if (typed || synthetic) count(InputEventType::keyDown, synthetic);
}

void X11RawInputListener::keyReleased(unsigned keycode) {
    if (keycode >= heldKeys_.size()) return;
    // Repeats due before the release were made.
    countRepeats();
    heldKeys_.reset(keycode);
    repeats_.released(keycode);
}

void X11RawInputListener::countRepeats() {
    for (auto repeats = repeats_.takeRepeats(X11AutoRepeat::Clock::now()); repeats > 0; --repeats) {
        count(InputEventType::keyDown, false);
    }
}

std::uint64_t X11RawInputListener::heldFlags() const {
    std::uint64_t flags = 0;
    for (unsigned keycode = 0; keycode < heldKeys_.size(); ++keycode) {
        if (!heldKeys_.test(keycode)) continue;
        if (const auto* key = X11KeyCodes::byXKeyCode(keycode); key && key->modifier) flags |= key->flag;
    }
    return flags;
}

// Read at each press: a change of the repeat rate sends no notice to a client
// that selected none.
X11AutoRepeat::Controls X11RawInputListener::repeatControls() {
    X11AutoRepeat::Controls controls;
    XkbDescPtr keyboard = XkbAllocKeyboard();
    if (!keyboard) return controls;
    if (XkbGetControls(connection_->display(), XkbRepeatKeysMask | XkbPerKeyRepeatMask | XkbControlsEnabledMask,
                       keyboard) == Success &&
        keyboard->ctrls) {
        const auto& ctrls = *keyboard->ctrls;
        controls.enabled = (ctrls.enabled_ctrls & XkbRepeatKeysMask) != 0;
        controls.delay = std::chrono::milliseconds(ctrls.repeat_delay);
        controls.interval = std::chrono::milliseconds(ctrls.repeat_interval);
        for (unsigned keycode = 0; keycode < controls.repeatingKeys.size(); ++keycode) {
            if (ctrls.per_key_repeat[keycode / 8] & (1 << (keycode % 8))) controls.repeatingKeys.set(keycode);
        }
    }
    XkbFreeKeyboard(keyboard, 0, True);
    return controls;
}

void X11RawInputListener::findXTestDevices() { xtestDevices_ = x11_input::xtestDevices(connection_->display()); }

void X11RawInputListener::readKeyboardMap() { modifierKeys_ = x11_input::modifierKeys(connection_->display()); }

void X11RawInputListener::count(InputEventType type, bool synthetic) {
    if (!synthetic) counts_[indexOf(type)].fetch_add(1, std::memory_order_relaxed);
    dispatch(UserInputEvent{.type = type, .sourceUserData = synthetic ? kSyntheticEventUserDataMarker : 0});
}

void X11RawInputListener::dispatch(const UserInputEvent& event) {
    const std::lock_guard lock(observersMutex_);
    // An observer may remove itself or another one while it runs.
    std::vector<std::uint64_t> ids;
    ids.reserve(observers_.size());
    for (const auto& entry : observers_) ids.push_back(entry.first);
    for (const auto id : ids) {
        const auto found = observers_.find(id);
        if (found == observers_.end()) continue;
        const Observer observer = found->second;
        observer(event);
    }
}

}  // namespace murmo
