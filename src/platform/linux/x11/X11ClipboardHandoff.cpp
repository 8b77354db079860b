#include "platform/linux/x11/X11ClipboardHandoff.h"

#include <string_view>

namespace murmo {

namespace {

constexpr std::string_view kMagic = "MURMO-KEEP/1";

class Writer {
public:
    void bytes(std::span<const std::uint8_t> data) { out_.insert(out_.end(), data.begin(), data.end()); }
    void text(std::string_view value) { bytes({reinterpret_cast<const std::uint8_t*>(value.data()), value.size()}); }
    template <class Integer>
    void integer(Integer value) {
        for (std::size_t index = 0; index < sizeof(Integer); ++index) {
            out_.push_back(static_cast<std::uint8_t>(value >> (8 * index)));
        }
    }
    std::vector<std::uint8_t> take() { return std::move(out_); }

private:
    std::vector<std::uint8_t> out_;
};

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> in) : in_(in) {}

    template <class Integer>
    std::optional<Integer> integer() {
        if (in_.size() < sizeof(Integer)) return std::nullopt;
        Integer value = 0;
        for (std::size_t index = 0; index < sizeof(Integer); ++index) {
            value |= static_cast<Integer>(static_cast<Integer>(in_[index]) << (8 * index));
        }
        in_ = in_.subspan(sizeof(Integer));
        return value;
    }
    std::optional<std::span<const std::uint8_t>> bytes(std::uint64_t count) {
        if (in_.size() < count) return std::nullopt;
        const auto taken = in_.first(static_cast<std::size_t>(count));
        in_ = in_.subspan(static_cast<std::size_t>(count));
        return taken;
    }
    std::optional<std::string> text() {
        const auto length = integer<std::uint32_t>();
        if (!length) return std::nullopt;
        const auto taken = bytes(*length);
        if (!taken) return std::nullopt;
        return std::string(taken->begin(), taken->end());
    }
    bool atEnd() const { return in_.empty(); }

private:
    std::span<const std::uint8_t> in_;
};

}  // namespace

std::vector<std::uint8_t> encodeClipboardHandoff(const X11ClipboardHandoff& handoff) {
    Writer out;
    out.text(kMagic);
    out.integer(static_cast<std::uint32_t>(handoff.displayName.size()));
    out.text(handoff.displayName);
    out.integer(static_cast<std::uint64_t>(handoff.serverTime));
    out.integer(static_cast<std::uint32_t>(handoff.targets.size()));
    for (const auto& target : handoff.targets) {
        out.integer(static_cast<std::uint32_t>(target.target.size()));
        out.text(target.target);
        out.integer(static_cast<std::uint64_t>(target.bytes.size()));
        out.bytes(target.bytes);
    }
    return out.take();
}

std::optional<X11ClipboardHandoff> decodeClipboardHandoff(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > X11ClipboardHandoff::kMaximumSize) return std::nullopt;
    Reader in(bytes);
    const auto magic = in.bytes(kMagic.size());
    if (!magic || std::string_view(reinterpret_cast<const char*>(magic->data()), magic->size()) != kMagic) {
        return std::nullopt;
    }
    X11ClipboardHandoff handoff;
    auto displayName = in.text();
    const auto serverTime = in.integer<std::uint64_t>();
    const auto count = in.integer<std::uint32_t>();
    if (!displayName || !serverTime || !count) return std::nullopt;
    handoff.displayName = std::move(*displayName);
    handoff.serverTime = static_cast<unsigned long>(*serverTime);
    for (std::uint32_t index = 0; index < *count; ++index) {
        auto name = in.text();
        const auto size = in.integer<std::uint64_t>();
        if (!name || name->empty() || !size) return std::nullopt;
        const auto data = in.bytes(*size);
        if (!data) return std::nullopt;
        handoff.targets.push_back({.target = std::move(*name), .bytes = PasteboardBytes(data->begin(), data->end())});
    }
    if (!in.atEnd()) return std::nullopt;
    return handoff;
}

}  // namespace murmo
