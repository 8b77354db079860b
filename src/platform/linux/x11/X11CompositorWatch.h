#pragma once

// Whether a compositing manager runs on a screen, followed live: the manager
// owns the _NET_WM_CM_S<screen> selection while it runs, and XFixes reports
// every change of that selection's owner, also when the manager's connection
// closes without letting go.
//
// Works on a connection the caller owns and reads (the toolkit's own): the
// caller hands each event it receives to handle().

struct _XDisplay;
using Display = _XDisplay;
union _XEvent;

namespace murmo {

class X11CompositorWatch {
public:
    // `display` outlives this. Asks the server for the owner changes; without
    // XFixes the state read now stays as it is.
    X11CompositorWatch(Display* display, int screen);

    bool isPresent() const { return present_; }
    // True when `event` changed isPresent().
    bool handle(const _XEvent& event);

private:
    Display* display_;
    unsigned long selection_;
    int fixesEventBase_ = -1;
    bool present_ = false;
};

}  // namespace murmo
