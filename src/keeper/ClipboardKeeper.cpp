#include "keeper/ClipboardKeeper.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include "platform/linux/x11/X11ClipboardEventPump.h"
#include "platform/linux/x11/X11ClipboardHandoff.h"
#include "platform/linux/x11/X11ClipboardWindow.h"
#include "platform/linux/x11/X11Connection.h"
#include "platform/linux/x11/X11SelectionOwner.h"

#include <X11/Xlib.h>

namespace murmo {

namespace {

using Clock = std::chrono::steady_clock;

// Everything up to the end of `input`; absent past the deadline, on an
// error, or beyond the handoff's largest size.
std::optional<std::vector<std::uint8_t>> readWhole(int input, Clock::time_point deadline) {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> buffer(std::size_t{1} << 16);
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return std::nullopt;
        pollfd readable{.fd = input, .events = POLLIN, .revents = 0};
        const int ready = ::poll(&readable, 1, static_cast<int>(std::min<long long>(left, 60'000)));
        if (ready < 0 && errno != EINTR) return std::nullopt;
        if (ready <= 0) continue;
        const auto count = ::read(input, buffer.data(), buffer.size());
        if (count == 0) return bytes;
        if (count < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return std::nullopt;
        }
        bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + count);
        if (bytes.size() > X11ClipboardHandoff::kMaximumSize) return std::nullopt;
    }
}

// Says "owned" to whoever handed the content on, then lets go of the socket
// (nothing of theirs stays open here).
void answerOwned(int input) {
    const auto& answer = kClipboardKeeperOwned;
    (void)::send(input, answer.data(), answer.size(), MSG_NOSIGNAL);
    const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nothing < 0) return;
    ::dup2(nothing, input);
    ::close(nothing);
}

// Serves until the clipboard is taken and no transfer is left. Each event
// ends the wait, so the next one waits until the transfers' new expiry.
void serveUntilTaken(X11Connection& connection, X11SelectionOwner& owner) {
    X11ClipboardEventPump pump(connection, [&](XEvent& event) { owner.handle(event); });
    while (!connection.isBroken() && (owner.isServing() || owner.nextExpiry())) {
        const auto until = owner.nextExpiry().value_or(Clock::now() + std::chrono::minutes(10));
        pump.waitFor(until, [&](XEvent& event) {
            owner.handle(event);
            return true;
        });
        owner.dropIdleTransfers();
    }
}

}  // namespace

ClipboardKeeperExit runClipboardKeeper(int input) {
    const auto bytes = readWhole(input, Clock::now() + kClipboardKeeperReadTimeout);
    auto handoff = bytes ? decodeClipboardHandoff(*bytes) : std::nullopt;
    if (!handoff || handoff->targets.empty()) return ClipboardKeeperExit::badHandoff;
    auto connection = X11Connection::open(handoff->displayName);
    if (!connection) return ClipboardKeeperExit::noDisplay;
    Display* display = (*connection)->display();
    const X11ClipboardWindow window(**connection);
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    X11SelectionOwner owner(**connection, window.id(), clipboard);
    // The server ignores the takeover when the clipboard changed after the
    // handoff's time: the newer content stays.
    XSetSelectionOwner(display, clipboard, window.id(), handoff->serverTime);
    if (XGetSelectionOwner(display, clipboard) != window.id()) return ClipboardKeeperExit::done;
    owner.serve(std::move(handoff->targets), handoff->serverTime);
    answerOwned(input);
    serveUntilTaken(**connection, owner);
    return ClipboardKeeperExit::done;
}

}  // namespace murmo
