#pragma once

// What a program that quits hands to the clipboard keeper
// (murmo-clipboard-keeper) over a socket, never through its arguments, its
// environment or a file: the display, the server time from which the keeper
// may take the clipboard over, and every target with its bytes.
//
// The keeper takes the clipboard at exactly that time, so a client that
// took it since (the user copying something newer) keeps it: the server
// ignores a takeover older than the selection's last change.
//
// Layout, integers little-endian: the magic "MURMO-KEEP/1", the display's
// name (u32 length, bytes), the time (u64), the number of targets (u32),
// then each target's name (u32 length, bytes) and its bytes (u64 length,
// bytes). Nothing may follow. The keeper answers kClipboardKeeperOwned on
// the same socket once it owns the clipboard.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/x11/X11ClipboardTargets.h"

namespace murmo {

inline constexpr std::string_view kClipboardKeeperOwned = "owned\n";

struct X11ClipboardHandoff {
    // The most the keeper takes: a clipboard of a few 64 MiB targets.
    static constexpr std::size_t kMaximumSize = std::size_t{256} << 20;

    std::string displayName;
    unsigned long serverTime = 0;
    std::vector<x11_clipboard::ServedTarget> targets;

    bool operator==(const X11ClipboardHandoff&) const = default;
};

std::vector<std::uint8_t> encodeClipboardHandoff(const X11ClipboardHandoff& handoff);
// Absent for anything that is not one whole handoff (cut short, followed by
// more, a target without a name, larger than kMaximumSize).
std::optional<X11ClipboardHandoff> decodeClipboardHandoff(std::span<const std::uint8_t> bytes);

}  // namespace murmo
