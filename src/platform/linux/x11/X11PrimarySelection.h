#pragma once

// The primary selection (what a middle click pastes on X) held for text the
// user selected in one of our surfaces: a connection and an unmapped window
// of its own, so the toolkit's connection never sees the requests, answered
// on the main loop by X11SelectionOwner (UTF8_STRING, STRING, TARGETS and
// the other plain-text targets) until another client takes the selection or
// the offer is withdrawn. Main thread only.

#include <cstddef>
#include <memory>
#include <string>

#include "platform/linux/x11/X11ClipboardWindow.h"
#include "platform/linux/x11/X11Connection.h"
#include "platform/linux/x11/X11SelectionOwner.h"
#include "runtime/Error.h"
#include "runtime/MainLoop.h"

namespace murmo {

class X11PrimarySelection {
public:
    // Fails when the server cannot be reached.
    static Result<std::unique_ptr<X11PrimarySelection>> open(MainLoop& loop);
    ~X11PrimarySelection();
    X11PrimarySelection(const X11PrimarySelection&) = delete;
    X11PrimarySelection& operator=(const X11PrimarySelection&) = delete;

    // Takes the selection as of server time `serverTime` (the user's input
    // that selected the text; 0 for now) and serves `text`. A takeover older
    // than the selection's current owner's is refused by the server: then
    // nothing is served.
    void offer(const std::string& text, unsigned long serverTime);
    // Gives the selection up if we still hold it.
    void clear();
    bool isOffering() const { return owner_.isServing(); }

private:
    X11PrimarySelection(MainLoop& loop, std::unique_ptr<X11Connection> connection);
    void handleEvents();
    void watchExpiry();

    MainLoop& loop_;
    std::unique_ptr<X11Connection> connection_;
    X11ClipboardWindow window_;
    unsigned long selection_;
    X11SelectionOwner owner_;
    ReadableWatch watch_;
    Timer expiry_;
};

}  // namespace murmo
