#pragma once

// Starts the clipboard keeper program and hands it the clipboard's content
// (X11ClipboardHandoff) over a socket of its own on its standard input. The
// keeper runs detached: in a session of its own, with default signal
// handling, and with no descriptor of ours but that socket (its output goes
// to /dev/null), so it outlives the program that started it. It answers
// "owned" once it has taken the clipboard over; nothing else of it is waited
// for.

#include <chrono>
#include <filesystem>

#include "platform/linux/x11/X11ClipboardHandoff.h"

namespace murmo {

// True once the keeper said it owns the clipboard, before `deadline`; false
// when it could not be started, took nothing, or did not answer in time
// (it may still take the clipboard later, as the handoff's time allows).
bool handOnToClipboardKeeper(const std::filesystem::path& program, const X11ClipboardHandoff& handoff,
                             std::chrono::steady_clock::time_point deadline);

}  // namespace murmo
