#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace murmo {

// The settings body the application already acts on, shared between the main
// thread (which keeps or forgets it) and the transport's thread (which drops a
// poll reply carrying exactly that body, so an unchanged engine does not wake
// the main thread every poll tick).
class SettingsReplyMemory {
public:
    // On the transport's thread: whether a reply goes on to the main thread.
    // With `mayDrop`, a reply carrying the kept body is dropped, unless an
    // earlier reply is still on its way (that one may change what is in
    // force, and the later reply must then follow it). Each admitted reply
    // is `settled()` once its completion ran.
    bool admit(std::string_view body, bool mayDrop);
    void settled();
    void keep(std::string body);
    void forget();

private:
    std::mutex mutex_;
    std::optional<std::string> kept_;
    std::size_t onTheirWay_ = 0;
};

// Handed with each settings reply that reaches its caller: `keep()` marks that
// reply's body as the one in force, so later poll replies with the same body
// stop at the transport's thread. A failed reply's receipt keeps nothing.
class SettingsReplyReceipt {
public:
    SettingsReplyReceipt() = default;
    SettingsReplyReceipt(std::shared_ptr<SettingsReplyMemory> memory, std::string body)
        : memory_(std::move(memory)), body_(std::move(body)) {}

    void keep() const {
        if (memory_ && body_) memory_->keep(*body_);
    }

private:
    std::shared_ptr<SettingsReplyMemory> memory_;
    std::optional<std::string> body_;
};

}  // namespace murmo
