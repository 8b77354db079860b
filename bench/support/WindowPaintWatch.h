#pragma once

// When another program's window was mapped and then drawn into, as the X
// server saw it: its map and unmap (StructureNotify on the window) and the
// drawing into it (an XDamage object on the window), read on a connection
// of its own, in the order the server did them. "Painted" is the first
// damage after the map: a window without a background (as a panel's) shows
// nothing of its own until its program puts a picture into it.
//
// Waiting runs this process's GLib main context (as every wait of the
// benchmarks does, so the tray host and the accessibility bus stay served),
// woken at once by the X connection.

#include <glib-unix.h>
#include <glib.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

#include "support/linux/MainContextPump.h"

namespace murmo::bench {

class WindowPaintWatch {
public:
    using Clock = std::chrono::steady_clock;

    // Watches `window` on $DISPLAY.
    explicit WindowPaintWatch(unsigned long window) : display_(XOpenDisplay(nullptr)), window_(window) {
        if (!display_) throw std::runtime_error("no X display to watch a window on");
        int error = 0;
        if (!XDamageQueryExtension(display_.get(), &damageEvent_, &error))
            throw std::runtime_error("the X server has no DAMAGE extension");
        XSelectInput(display_.get(), window_, StructureNotifyMask);
        damage_ = XDamageCreate(display_.get(), window_, XDamageReportNonEmpty);
        XWindowAttributes attributes{};
        XGetWindowAttributes(display_.get(), window_, &attributes);
        mapped_ = attributes.map_state != IsUnmapped;
        XSync(display_.get(), False);
        // Read as they come, so that a readable connection never keeps
        // waking the context.
        readable_ = g_unix_fd_add(ConnectionNumber(display_.get()), G_IO_IN, &WindowPaintWatch::onReadable, this);
    }
    ~WindowPaintWatch() {
        g_source_remove(readable_);
        XDamageDestroy(display_.get(), damage_);
    }
    WindowPaintWatch(const WindowPaintWatch&) = delete;
    WindowPaintWatch& operator=(const WindowPaintWatch&) = delete;

    // When the first damage after a map arrived; nothing at the deadline.
    std::optional<Clock::time_point> waitUntilPainted(std::chrono::milliseconds patience) {
        painted_.reset();
        return waitFor([&] { return painted_.has_value(); }, patience) ? painted_ : std::nullopt;
    }

    bool waitUntilUnmapped(std::chrono::milliseconds patience) {
        return waitFor([&] { return !mapped_; }, patience);
    }

private:
    struct CloseDisplay {
        void operator()(Display* display) const { XCloseDisplay(display); }
    };

    template <class Done>
    bool waitFor(Done done, std::chrono::milliseconds patience) {
        return testing::pumpUntil(
            [&] {
                readEvents();
                return done();
            },
            patience);
    }

    static gboolean onReadable(gint, GIOCondition, gpointer self) {
        static_cast<WindowPaintWatch*>(self)->readEvents();
        return G_SOURCE_CONTINUE;
    }

    void readEvents() {
        while (XPending(display_.get())) {
            XEvent event;
            XNextEvent(display_.get(), &event);
            const auto arrived = Clock::now();
            if (event.type == MapNotify) mapped_ = true;
            if (event.type == UnmapNotify) mapped_ = false;
            if (event.type == damageEvent_ + XDamageNotify) {
                // Re-armed: the next drawing reports again.
                XDamageSubtract(display_.get(), damage_, None, None);
                if (mapped_ && !painted_) painted_ = arrived;
            }
        }
    }

    std::unique_ptr<Display, CloseDisplay> display_;
    unsigned long window_;
    int damageEvent_ = 0;
    Damage damage_ = 0;
    guint readable_ = 0;
    bool mapped_ = false;
    std::optional<Clock::time_point> painted_;
};

}  // namespace murmo::bench
