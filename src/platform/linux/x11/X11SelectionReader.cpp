#include "platform/linux/x11/X11SelectionReader.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "platform/linux/x11/X11ClipboardMemory.h"
#include "platform/linux/x11/X11ClipboardWindow.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace murmo {

namespace {

using Clock = std::chrono::steady_clock;

// Xlib hands 16- and 32-bit items over as C shorts and longs.
void appendItems(PasteboardBytes& bytes, const unsigned char* data, unsigned long count, int format) {
    if (format == 8) {
        bytes.insert(bytes.end(), data, data + count);
        return;
    }
    for (unsigned long index = 0; index < count; ++index) {
        if (format == 16) {
            const auto value = static_cast<std::uint16_t>(reinterpret_cast<const unsigned short*>(data)[index]);
            const auto* raw = reinterpret_cast<const std::uint8_t*>(&value);
            bytes.insert(bytes.end(), raw, raw + sizeof value);
        } else {
            const auto value = static_cast<std::uint32_t>(reinterpret_cast<const unsigned long*>(data)[index]);
            const auto* raw = reinterpret_cast<const std::uint8_t*>(&value);
            bytes.insert(bytes.end(), raw, raw + sizeof value);
        }
    }
}

// The whole property, removed from the window once read; absent when it is
// missing or larger than `maximumSize`.
std::optional<X11SelectionData> takeProperty(Display* display, Window window, Atom property, std::size_t maximumSize) {
    X11SelectionData taken;
    // In 32-bit units, as XGetWindowProperty counts.
    constexpr long kChunkLongs = 1L << 16;
    long offset = 0;
    for (;;) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        X11ClipboardMemory<unsigned char> buffer;
        if (XGetWindowProperty(display, window, property, offset, kChunkLongs, False, AnyPropertyType, &type, &format,
                               &count, &after, buffer.receive()) != Success ||
            type == None) {
            return std::nullopt;
        }
        taken.type = type;
        taken.format = format;
        appendItems(taken.bytes, buffer.get(), count, format);
        if (taken.bytes.size() > maximumSize) return std::nullopt;
        if (after == 0) break;
        offset += static_cast<long>(count * static_cast<unsigned long>(format) / 32);
    }
    XDeleteProperty(display, window, property);
    return taken;
}

// One target's conversion within a read.
struct Transfer {
    enum class Stage { requested, incremental, finished };
    Atom target = None;
    Atom property = None;
    Stage stage = Stage::requested;
    Clock::time_point stepDeadline{};
    X11SelectionData whole{.type = None, .format = 8, .bytes = {}};
    std::optional<X11SelectionData> result{};

    bool active() const { return stage != Stage::finished; }
    void finish(std::optional<X11SelectionData> data = std::nullopt) {
        stage = Stage::finished;
        result = std::move(data);
    }
};

// The conversions of one read, in flight together on their own window.
class ConcurrentConversion {
public:
    ConcurrentConversion(Display* display, Window requestor, X11SelectionLimits limits, Atom incrementalType)
        : display_(display),
          requestor_(requestor),
          limits_(limits),
          incrementalType_(incrementalType),
          conversionDeadline_(Clock::now() + limits.conversionTimeout) {}

    void request(Atom selection, Atom target, Atom property) {
        transfers_.push_back(Transfer{.target = target, .property = property, .stepDeadline = stepDeadline()});
        XConvertSelection(display_, selection, target, property, requestor_, CurrentTime);
    }

    bool active() const {
        return std::ranges::any_of(transfers_, [](const Transfer& transfer) { return transfer.active(); });
    }
    Clock::time_point nextDeadline() const {
        auto earliest = Clock::time_point::max();
        for (const auto& transfer : transfers_) {
            if (transfer.active()) earliest = std::min(earliest, transfer.stepDeadline);
        }
        return earliest;
    }
    bool concerns(const XEvent& event) const {
        return (event.type == SelectionNotify && event.xselection.requestor == requestor_) ||
               (event.type == PropertyNotify && event.xproperty.window == requestor_);
    }

    void handle(const XEvent& event) {
        if (event.type == SelectionNotify) answered(event.xselection);
        if (event.type == PropertyNotify && event.xproperty.state == PropertyNewValue) chunkArrived(event.xproperty);
    }
    // Every transfer whose step was due by `due` gives nothing.
    void expire(Clock::time_point due) {
        for (auto& transfer : transfers_) {
            if (transfer.active() && transfer.stepDeadline <= due) transfer.finish();
        }
    }

    std::vector<std::optional<X11SelectionData>> results() {
        std::vector<std::optional<X11SelectionData>> taken;
        taken.reserve(transfers_.size());
        for (auto& transfer : transfers_) taken.push_back(std::move(transfer.result));
        return taken;
    }

private:
    Clock::time_point stepDeadline() const { return std::min(Clock::now() + limits_.stepTimeout, conversionDeadline_); }

    Transfer* find(Transfer::Stage stage, const std::function<bool(const Transfer&)>& matches) {
        const auto found = std::ranges::find_if(
            transfers_, [&](const Transfer& transfer) { return transfer.stage == stage && matches(transfer); });
        return found == transfers_.end() ? nullptr : &*found;
    }

    // The request an answer is for: by its target, else by its property, else,
    // when it names neither of any request (an owner may name another
    // target), the only one still waiting. A late answer to a request given
    // up is for nobody.
    Transfer* requestAnswered(const XSelectionEvent& answer) {
        const auto byTarget = std::ranges::find(transfers_, answer.target, &Transfer::target);
        const auto byProperty = std::ranges::find(transfers_, answer.property, &Transfer::property);
        auto found = byTarget != transfers_.end() ? byTarget : byProperty;
        if (found == transfers_.end()) {
            const auto waiting = [](const Transfer& candidate) {
                return candidate.stage == Transfer::Stage::requested;
            };
            if (std::ranges::count_if(transfers_, waiting) == 1) found = std::ranges::find_if(transfers_, waiting);
        }
        if (found == transfers_.end() || found->stage != Transfer::Stage::requested) return nullptr;
        return &*found;
    }

    void answered(const XSelectionEvent& answer) {
        auto* transfer = requestAnswered(answer);
        if (!transfer) return;
        if (answer.property == None) return transfer->finish();
        transfer->property = answer.property;
        auto first = takeProperty(display_, requestor_, answer.property, limits_.maximumSize);
        if (!first || first->type != incrementalType_) return transfer->finish(std::move(first));
        // INCR: each deletion of the property asks for the next chunk; an
        // empty chunk ends the transfer.
        transfer->stage = Transfer::Stage::incremental;
        transfer->stepDeadline = stepDeadline();
    }

    void chunkArrived(const XPropertyEvent& change) {
        auto* transfer = find(Transfer::Stage::incremental,
                              [&](const Transfer& candidate) { return candidate.property == change.atom; });
        if (!transfer) return;
        auto& whole = transfer->whole;
        auto chunk = takeProperty(display_, requestor_, change.atom, limits_.maximumSize - whole.bytes.size());
        if (!chunk) return transfer->finish();
        if (chunk->bytes.empty()) return transfer->finish(std::move(whole));
        whole.type = chunk->type;
        whole.format = chunk->format;
        whole.bytes.insert(whole.bytes.end(), chunk->bytes.begin(), chunk->bytes.end());
        transfer->stepDeadline = stepDeadline();
    }

    Display* display_;
    Window requestor_;
    X11SelectionLimits limits_;
    Atom incrementalType_;
    Clock::time_point conversionDeadline_;
    std::vector<Transfer> transfers_;
};

}  // namespace

X11SelectionReader::X11SelectionReader(X11Connection& connection, X11ClipboardEventPump& pump,
                                       X11SelectionLimits limits)
    : connection_(connection),
      pump_(pump),
      limits_(limits),
      incrementalType_(XInternAtom(connection.display(), "INCR", False)) {
    reserveProperties(1);
}

void X11SelectionReader::reserveProperties(std::size_t count) {
    if (properties_.size() >= count) return;
    std::vector<std::string> names;
    for (auto index = properties_.size(); index < count; ++index) {
        names.push_back(index == 0 ? std::string("MURMO_SELECTION") : "MURMO_SELECTION_" + std::to_string(index));
    }
    std::vector<char*> raw;
    for (auto& name : names) raw.push_back(name.data());
    std::vector<Atom> atoms(names.size(), None);
    // One round trip for all of them.
    XInternAtoms(connection_.display(), raw.data(), static_cast<int>(raw.size()), False, atoms.data());
    properties_.insert(properties_.end(), atoms.begin(), atoms.end());
}

std::optional<X11SelectionData> X11SelectionReader::convert(unsigned long selection, unsigned long target) {
    return std::move(convertAll(selection, {target}).front());
}

std::vector<std::optional<X11SelectionData>> X11SelectionReader::convertAll(unsigned long selection,
                                                                            const std::vector<unsigned long>& targets) {
    if (connection_.isBroken()) return std::vector<std::optional<X11SelectionData>>(targets.size());
    reserveProperties(targets.size());
    // A window for this read alone: an owner that answers late, or goes on
    // with a transfer we gave up, writes to a window that is gone.
    const X11ClipboardWindow requestor(connection_);
    ConcurrentConversion conversion(connection_.display(), requestor.id(), limits_, incrementalType_);
    for (std::size_t slot = 0; slot < targets.size(); ++slot) {
        conversion.request(selection, targets[slot], properties_[slot]);
    }
    while (conversion.active()) {
        const auto due = conversion.nextDeadline();
        XEvent event;
        const bool arrived = pump_.waitFor(due, [&](XEvent& candidate) {
            if (!conversion.concerns(candidate)) return false;
            event = candidate;
            return true;
        });
        if (connection_.isBroken()) break;
        if (arrived) {
            conversion.handle(event);
        } else {
            conversion.expire(due);
        }
    }
    return conversion.results();
}

}  // namespace murmo
