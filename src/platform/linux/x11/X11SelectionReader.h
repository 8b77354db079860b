#pragma once

// Reads targets of a selection from its owner, the ICCCM way: asks for a
// conversion into a property of a window made for this one read, and takes
// the data from it, whole or, for large data, in the INCR protocol's chunks.
// Several targets are asked for at once, each into a property of its own on
// that window, and their answers and chunks are taken as they come: a read
// of many targets waits about as long as its slowest one, not their sum.
// Every wait is bounded, per target: a dead or hung owner, one that stops in
// the middle of a transfer, or data beyond the size cap give nothing for that
// target, never a part. The clipboard's thread only.

#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

#include "platform/Pasteboard.h"
#include "platform/linux/x11/X11ClipboardEventPump.h"
#include "platform/linux/x11/X11Connection.h"

namespace murmo {

struct X11SelectionLimits {
    // How long the owner may take to answer the request, and each chunk of
    // an INCR transfer.
    std::chrono::milliseconds stepTimeout{1000};
    // How long a whole conversion may take.
    std::chrono::milliseconds conversionTimeout{3000};
    // The most bytes one target may hold.
    std::size_t maximumSize = std::size_t{64} << 20;
};

// A converted target: the property's type and format, and its data as on
// the wire (16- and 32-bit items in the host's byte order, 2 and 4 bytes
// each).
struct X11SelectionData {
    unsigned long type = 0;
    int format = 8;
    PasteboardBytes bytes{};
};

class X11SelectionReader {
public:
    X11SelectionReader(X11Connection& connection, X11ClipboardEventPump& pump, X11SelectionLimits limits);

    // The owner's conversion of `selection` to `target`; absent when it
    // refused, did not finish within the limits, exceeded the size cap, or
    // the connection broke.
    std::optional<X11SelectionData> convert(unsigned long selection, unsigned long target);
    // The conversions of `selection` to each of `targets` (each once), all
    // in flight together, in the order of `targets`; each absent as
    // convert() would find it, with the same bounds for each.
    std::vector<std::optional<X11SelectionData>> convertAll(unsigned long selection,
                                                            const std::vector<unsigned long>& targets);

private:
    // Makes sure a read of `count` targets has a property for each.
    void reserveProperties(std::size_t count);

    X11Connection& connection_;
    X11ClipboardEventPump& pump_;
    X11SelectionLimits limits_;
    std::vector<unsigned long> properties_;
    unsigned long incrementalType_;
};

}  // namespace murmo
