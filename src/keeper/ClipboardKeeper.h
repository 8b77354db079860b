#pragma once

// murmo-clipboard-keeper: keeps the clipboard of a program that has quit.
// It reads one X11ClipboardHandoff from `input` (a socket, until its end),
// takes the CLIPBOARD selection at the handoff's server time (so a newer
// copy by anyone else wins and the keeper leaves at once), answers "owned"
// on `input`, and then serves exactly the handed targets, with TARGETS,
// TIMESTAMP, MULTIPLE and INCR for large data, until another client takes
// the clipboard and every transfer under way has ended. It writes nothing
// of the content anywhere.

#include <chrono>

namespace murmo {

// How long the handoff may take to arrive whole.
inline constexpr std::chrono::seconds kClipboardKeeperReadTimeout{30};

enum class ClipboardKeeperExit {
    // Served until another client took the clipboard, or found it taken.
    done = 0,
    // No whole handoff arrived.
    badHandoff = 2,
    // The display named in the handoff cannot be reached.
    noDisplay = 3,
};

ClipboardKeeperExit runClipboardKeeper(int input);

}  // namespace murmo
