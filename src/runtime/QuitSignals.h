#pragma once

#include <csignal>

namespace murmo {

// SIGINT, SIGTERM and SIGHUP: the signals that ask the program to quit, from
// a terminal, `kill` or the session.
sigset_t quitSignals();

// Blocks the quit signals in the calling thread and gives them their default
// action (one ignored by the parent would be discarded, never pending). Call
// it before any other thread starts: every later thread inherits the mask,
// so the signals stay pending for the whole process until a signalfd reads
// them, and every child started without a mask of its own inherits it too.
// WebKit's helpers are started so: a quit signal sent to the program's
// whole process group then waits in them, unseen, instead of ending the
// page the program is about to ask. Async-signal-safe.
void holdQuitSignals();

}  // namespace murmo
