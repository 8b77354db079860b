#include "platform/linux/x11/X11PrimarySelection.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "platform/Pasteboard.h"
#include "platform/linux/x11/X11ClipboardTargets.h"

// Last: Xlib's macros must not reach the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace murmo {

Result<std::unique_ptr<X11PrimarySelection>> X11PrimarySelection::open(MainLoop& loop) {
    auto connection = X11Connection::open();
    if (!connection) return fail(connection.error());
    return std::unique_ptr<X11PrimarySelection>(new X11PrimarySelection(loop, std::move(*connection)));
}

X11PrimarySelection::X11PrimarySelection(MainLoop& loop, std::unique_ptr<X11Connection> connection)
    : loop_(loop),
      connection_(std::move(connection)),
      window_(*connection_),
      selection_(XA_PRIMARY),
      owner_(*connection_, window_.id(), selection_) {
    watch_ = loop_.watchReadable(connection_->fileDescriptor(), [this] { handleEvents(); });
}

X11PrimarySelection::~X11PrimarySelection() {
    watch_.cancel();
    expiry_.cancel();
}

void X11PrimarySelection::offer(const std::string& text, unsigned long serverTime) {
    if (connection_->isBroken()) return;
    Display* display = connection_->display();
    XSetSelectionOwner(display, selection_, window_.id(), serverTime);
    if (XGetSelectionOwner(display, selection_) != window_.id()) {
        owner_.stop();
        return;
    }
    owner_.serve(x11_clipboard::servedTargets({PasteboardItem::plainText(text)}), serverTime);
    // The round trip may have queued events the descriptor no longer shows.
    handleEvents();
}

void X11PrimarySelection::clear() {
    if (!owner_.isServing() || connection_->isBroken()) return;
    owner_.stop();
    Display* display = connection_->display();
    if (XGetSelectionOwner(display, selection_) == window_.id()) {
        XSetSelectionOwner(display, selection_, None, CurrentTime);
    }
    XFlush(display);
}

void X11PrimarySelection::handleEvents() {
    if (connection_->isBroken()) {
        watch_.cancel();
        expiry_.cancel();
        return;
    }
    Display* display = connection_->display();
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        owner_.handle(event);
    }
    owner_.dropIdleTransfers();
    watchExpiry();
}

// A requestor that stops taking a large answer's chunks is dropped when its
// time is up, also when no further event comes.
void X11PrimarySelection::watchExpiry() {
    expiry_.cancel();
    const auto due = owner_.nextExpiry();
    if (!due) return;
    const auto wait = std::max(*due - X11SelectionOwner::Clock::now(), X11SelectionOwner::Clock::duration::zero());
    expiry_ = loop_.after(std::chrono::duration_cast<Duration>(wait) + std::chrono::milliseconds(1),
                          [this] { handleEvents(); });
}

}  // namespace murmo
