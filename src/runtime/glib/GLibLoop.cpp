#include "runtime/glib/GLibLoop.h"

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <iterator>

namespace murmo {

// GLib allocates a source with room for what follows its own part.
struct GLibLoop::Source {
    GSource base;
    GLibLoop* loop;

    static GLibLoop& loopOf(GSource* source) { return *reinterpret_cast<Source*>(source)->loop; }
    static GSource* make(GSourceFuncs& functions, GLibLoop* loop, const char* name) {
        GSource* source = g_source_new(&functions, sizeof(Source));
        reinterpret_cast<Source*>(source)->loop = loop;
        g_source_set_name(source, name);
        return source;
    }
};

// The posts and the timers. It holds no descriptor: GLib takes a source's
// descriptors out of the poll set while it dispatches and puts them back
// after, waking the context for each, so a source with descriptors costs an
// extra turn of the loop every time it runs.
struct GLibLoop::WorkSource {
    static gboolean prepare(GSource* source, gint* timeout) {
        auto& loop = Source::loopOf(source);
        loop.scheduleNextTimer();
        *timeout = -1;
        return loop.hasPosts();
    }

    // GLib dispatches on its own once the ready time has come.
    static gboolean check(GSource* source) { return Source::loopOf(source).hasPosts(); }

    static gboolean dispatch(GSource* source, GSourceFunc, gpointer) {
        auto& loop = Source::loopOf(source);
        loop.runReady();
        loop.scheduleNextTimer();
        return G_SOURCE_CONTINUE;
    }

    static GSourceFuncs functions;
};

// The readable watches' descriptors, dispatched before the work source in
// the same turn (attached first, at the same priority).
struct GLibLoop::WatchSource {
    static gboolean prepare(GSource* source, gint* timeout) {
        Source::loopOf(source).registerWatches();
        *timeout = -1;
        return FALSE;
    }

    static gboolean check(GSource* source) { return Source::loopOf(source).anyWatchReadable(); }

    static gboolean dispatch(GSource* source, GSourceFunc, gpointer) {
        Source::loopOf(source).runReadableWatches();
        return G_SOURCE_CONTINUE;
    }

    static GSourceFuncs functions;
};

GSourceFuncs GLibLoop::WorkSource::functions{
    .prepare = &WorkSource::prepare,
    .check = &WorkSource::check,
    .dispatch = &WorkSource::dispatch,
    .finalize = nullptr,
    .closure_callback = nullptr,
    .closure_marshal = nullptr,
};

GSourceFuncs GLibLoop::WatchSource::functions{
    .prepare = &WatchSource::prepare,
    .check = &WatchSource::check,
    .dispatch = &WatchSource::dispatch,
    .finalize = nullptr,
    .closure_callback = nullptr,
    .closure_marshal = nullptr,
};

GLibLoop::GLibLoop()
    : context_(g_main_context_default()),
      watchSource_(Source::make(WatchSource::functions, this, "murmo.loop.watches")),
      source_(Source::make(WorkSource::functions, this, "murmo.loop")) {
    g_source_attach(watchSource_, context_);
    g_source_attach(source_, context_);
}

GLibLoop::~GLibLoop() {
    // The descriptors registered with the watch source go with it.
    for (GSource* source : {source_, watchSource_}) {
        g_source_destroy(source);
        g_source_unref(source);
    }
}

void GLibLoop::run() {
    // A quit ends one run: the one under way, or the next when none is.
    while (!quitRequested_.exchange(false, std::memory_order_acq_rel)) g_main_context_iteration(context_, TRUE);
}

void GLibLoop::quit() {
    quitRequested_.store(true, std::memory_order_release);
    g_main_context_wakeup(context_);
}

// A post made on the loop's own thread is seen by the work source's next
// prepare, which then keeps the poll from waiting: only another thread's
// post needs to interrupt a poll.
void GLibLoop::wake() {
    if (!isCurrentThread()) g_main_context_wakeup(context_);
}

void GLibLoop::registerWatches() {
    for (const auto& dropped : takeDroppedWatches()) {
        if (dropped->registration) g_source_remove_unix_fd(watchSource_, dropped->registration);
    }
    for (const auto& watch : watches()) {
        if (!watch->registration) {
            watch->registration =
                g_source_add_unix_fd(watchSource_, watch->fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR));
        }
    }
}

// GLib's monotonic time is CLOCK_MONOTONIC in microseconds; rounding up keeps
// the source from waking before the timer is due.
void GLibLoop::scheduleNextTimer() {
    const auto next = timers().nextDue();
    if (!next) {
        g_source_set_ready_time(source_, -1);
        return;
    }
    const auto readyTime = std::chrono::ceil<std::chrono::microseconds>(next->time_since_epoch());
    g_source_set_ready_time(source_, static_cast<gint64>(readyTime.count()));
}

bool GLibLoop::isReadable(const Watch& watch) const {
    return watch.registration && g_source_query_unix_fd(watchSource_, watch.registration) != 0;
}

bool GLibLoop::anyWatchReadable() const {
    return std::ranges::any_of(watches(), [this](const auto& watch) { return isReadable(*watch); });
}

void GLibLoop::runReadableWatches() {
    Watches ready;
    std::ranges::copy_if(watches(), std::back_inserter(ready),
                         [this](const auto& watch) { return isReadable(*watch); });
    runWatches(ready);
}

}  // namespace murmo
