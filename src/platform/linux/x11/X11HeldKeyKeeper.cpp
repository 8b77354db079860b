#include "platform/linux/x11/X11HeldKeyKeeper.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include "platform/linux/x11/X11RawEventConnection.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace murmo {

Result<std::shared_ptr<X11HeldKeyKeeper>> X11HeldKeyKeeper::open(const std::string& displayName) {
    // Listening before any key is kept: a release after the keymap query that
    // finds a key down comes as an event.
    auto opened = openX11RawEventConnection(displayName, {{XIAllMasterDevices, {XI_RawKeyRelease}}});
    if (!opened) return std::unexpected(opened.error());
    return std::shared_ptr<X11HeldKeyKeeper>(new X11HeldKeyKeeper(std::move(opened->connection), opened->opcode));
}

X11HeldKeyKeeper::X11HeldKeyKeeper(std::unique_ptr<X11Connection> connection, int opcode)
    : connection_(std::move(connection)), opcode_(opcode) {
    thread_ = std::thread([this] {
        run();
        const std::lock_guard lock(mutex_);
        connection_.reset();
        listening_ = false;
        keptChanged_.notify_all();
    });
}

X11HeldKeyKeeper::~X11HeldKeyKeeper() {
    {
        std::unique_lock lock(mutex_);
        keptChanged_.wait_for(lock, kReleaseWaitAtEnd, [&] { return kept_.empty() || !listening_; });
        stopping_ = true;
    }
    wakeup_.signal();
    thread_.join();
}

std::vector<X11WithheldKey> X11HeldKeyKeeper::keepThoseDown(std::vector<X11WithheldKey> keys) {
    std::vector<X11WithheldKey> up;
    {
        const std::lock_guard lock(mutex_);
        if (!listening_ || !connection_ || connection_->isBroken()) return keys;
        std::array<char, 32> down{};
        XQueryKeymap(connection_->display(), down.data());
        if (connection_->isBroken()) return keys;
        for (auto& key : keys) {
            const bool isDown = key.keycode < 256 && (down[key.keycode / 8] & (1 << (key.keycode % 8))) != 0;
            (isDown ? kept_ : up).push_back(std::move(key));
        }
    }
    // The query may have read events into the connection's queue.
    wakeup_.signal();
    return up;
}

std::optional<X11WithheldKey> X11HeldKeyKeeper::takeOver(unsigned keycode) {
    const std::lock_guard lock(mutex_);
    const auto found = std::ranges::find(kept_, keycode, &X11WithheldKey::keycode);
    if (found == kept_.end()) return std::nullopt;
    auto key = std::move(*found);
    kept_.erase(found);
    keptChanged_.notify_all();
    return key;
}

void X11HeldKeyKeeper::run() {
    std::array<pollfd, 2> waits{pollfd{.fd = connection_->fileDescriptor(), .events = POLLIN, .revents = 0},
                                pollfd{.fd = wakeup_.fd(), .events = POLLIN, .revents = 0}};
    while (true) {
        {
            const std::lock_guard lock(mutex_);
            if (stopping_) return;
            serveLocked();
            // A broken connection stays readable for ever: nothing more to
            // hear.
            if (connection_->isBroken()) return;
        }
        if (poll(waits.data(), waits.size(), -1) < 0 && errno != EINTR) return;
        wakeup_.acknowledge();
    }
}

void X11HeldKeyKeeper::serveLocked() {
    Display* display = connection_->display();
    while (!connection_->isBroken() && XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        XGenericEventCookie* cookie = &event.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != opcode_ || !XGetEventData(display, cookie)) continue;
        const auto keycode = static_cast<unsigned>(static_cast<const XIRawEvent*>(cookie->data)->detail);
        const bool release = cookie->evtype == XI_RawKeyRelease;
        XFreeEventData(display, cookie);
        if (!release) continue;
        const auto found = std::ranges::find(kept_, keycode, &X11WithheldKey::keycode);
        if (found == kept_.end()) continue;
        // The server has applied the withholding action to this release
        // already: the key can have its own actions back.
        giveBackWithheldKeys(*connection_, {*found});
        kept_.erase(found);
        keptChanged_.notify_all();
    }
}

}  // namespace murmo
