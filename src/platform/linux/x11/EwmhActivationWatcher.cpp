#include "platform/linux/x11/EwmhActivationWatcher.h"

#include <array>

#include <X11/Xlib.h>

namespace murmo {

namespace {

// The facts of a managed window the workspace reads and keeps.
constexpr std::array kWindowFactNames{"_NET_WM_PID", "WM_CLIENT_MACHINE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE",
                                      "WM_CLASS"};

using EventMeaning = EwmhActivationWatcher::EventMeaning;

EventMeaning meaningOf(const XEvent& event, const EwmhActivationWatcher::WatchedAtoms& atoms) {
    if (event.type != PropertyNotify) return {};
    const auto atom = event.xproperty.atom;
    if (atom == atoms.activeWindow) return {.activeWindow = true};
    if (atom == atoms.clientList) return {.managedWindows = true, .clientList = true};
    if (atoms.windowFacts.contains(atom)) return {.managedWindows = true};
    return {};
}

struct QueueScan {
    const EwmhActivationWatcher::WatchedAtoms* atoms;
    // Queued events at the front that an earlier look already counted.
    int skip = 0;
    // Every event looked at, counted or skipped.
    int seen = 0;
    EventMeaning meaning;
};

// Xlib's queue predicate: notes what each queued event not seen before
// means, and takes none.
Bool noteMeaning(Display* /*display*/, XEvent* event, XPointer argument) {
    auto* scan = reinterpret_cast<QueueScan*>(argument);
    ++scan->seen;
    if (scan->skip > 0) {
        --scan->skip;
        return False;
    }
    const auto meaning = meaningOf(*event, *scan->atoms);
    scan->meaning.activeWindow |= meaning.activeWindow;
    scan->meaning.managedWindows |= meaning.managedWindows;
    scan->meaning.clientList |= meaning.clientList;
    return False;
}

}  // namespace

Result<std::unique_ptr<EwmhActivationWatcher>> EwmhActivationWatcher::open(MainLoop& loop, Callback onActivation,
                                                                           const std::string& displayName) {
    auto connection = X11Connection::open(displayName);
    if (!connection) return std::unexpected(connection.error());
    return std::unique_ptr<EwmhActivationWatcher>(
        new EwmhActivationWatcher(loop, std::move(*connection), std::move(onActivation)));
}

EwmhActivationWatcher::EwmhActivationWatcher(MainLoop& loop, std::unique_ptr<X11Connection> connection,
                                             Callback onActivation)
    : loop_(loop),
      connection_(std::move(connection)),
      properties_(*connection_),
      onActivation_(std::move(onActivation)) {
    Display* display = connection_->display();
    atoms_.activeWindow = properties_.atom("_NET_ACTIVE_WINDOW");
    atoms_.clientList = properties_.atom("_NET_CLIENT_LIST");
    for (const auto* name : kWindowFactNames) atoms_.windowFacts.insert(properties_.atom(name));
    XSelectInput(display, properties_.rootWindow(), PropertyChangeMask);
    // Every change from here on is heard; a pass compares with what is
    // active now, so a change queued before this read tells nothing twice.
    XSync(display, False);
    watchClientWindows();
    activePID_ = activeProcess();
    watch_ = loop.watchReadable(connection_->fileDescriptor(), [this] { drain(); });
}

std::optional<std::uint64_t> EwmhActivationWatcher::managedWindowsRevision() {
    if (connection_->isBroken()) return std::nullopt;
    // The reply comes after every event the server sent before it.
    XSync(connection_->display(), False);
    return takeInQueuedChanges();
}

EwmhActivationWatcher::ActiveWindowReading EwmhActivationWatcher::readActiveWindow() {
    // Read on this connection, its reply comes after every event the server
    // sent before it: the revision then counts every change made before.
    const auto window = properties_.activeWindow();
    return ActiveWindowReading{.window = window, .revision = takeInQueuedChanges()};
}

std::optional<std::uint64_t> EwmhActivationWatcher::takeInQueuedChanges() {
    if (connection_->isBroken()) return std::nullopt;
    const int queued = XEventsQueued(connection_->display(), QueuedAlready);
    // Only events not looked at before are looked at: a question asked again
    // and again costs no walk of a queue the loop has not taken yet.
    if (queued > examinedQueued_) {
        const auto meaning = queuedMeaning();
        if (meaning.managedWindows) managedWindowsChanged(meaning.clientList);
    }
    // The descriptor no longer shows what was read into the queue.
    if (queued > 0 && !queuedPass_.armed()) queuedPass_ = loop_.after(Duration::zero(), [this] { drain(); });
    if (connection_->isBroken()) return std::nullopt;
    return revision_;
}

EventMeaning EwmhActivationWatcher::queuedMeaning() {
    QueueScan scan{.atoms = &atoms_, .skip = examinedQueued_, .meaning = {}};
    XEvent event;
    // Takes none: the predicate answers no to each.
    XCheckIfEvent(connection_->display(), &event, noteMeaning, reinterpret_cast<XPointer>(&scan));
    examinedQueued_ = scan.seen;
    return scan.meaning;
}

void EwmhActivationWatcher::drain() {
    queuedPass_.cancel();
    Display* display = connection_->display();
    while (!connection_->isBroken() && XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (examinedQueued_ > 0) --examinedQueued_;
        const auto meaning = meaningOf(event, atoms_);
        if (meaning.managedWindows) managedWindowsChanged(meaning.clientList);
        if (meaning.activeWindow) activeWindowChanged();
    }
    // A broken connection stays readable for ever; nothing more comes.
    if (connection_->isBroken()) watch_.cancel();
}

void EwmhActivationWatcher::managedWindowsChanged(bool clientListChanged) {
    ++revision_;
    if (clientListChanged) watchClientWindows();
}

void EwmhActivationWatcher::watchClientWindows() {
    Display* display = connection_->display();
    std::set<X11ID> listed;
    for (const auto window : properties_.clientList()) {
        listed.insert(window);
        // A window gone meanwhile only earns a protocol error, which the
        // connection drops.
        if (!watchedWindows_.contains(window)) XSelectInput(display, window, PropertyChangeMask);
    }
    watchedWindows_ = std::move(listed);
    // A change made before the server watched the window was not heard:
    // what was read until now is not kept past this.
    XSync(display, False);
    ++revision_;
}

void EwmhActivationWatcher::activeWindowChanged() {
    const auto pid = activeProcess();
    if (pid == activePID_) return;
    activePID_ = pid;
    if (pid) onActivation_(*pid);
}

std::optional<std::int32_t> EwmhActivationWatcher::activeProcess() {
    const auto window = properties_.activeWindow();
    if (!window) return std::nullopt;
    const auto owned = properties_.nearestOwnedWindow(*window);
    if (!owned) return std::nullopt;
    return owned->pid;
}

}  // namespace murmo
