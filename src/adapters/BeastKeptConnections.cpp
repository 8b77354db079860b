#include "adapters/BeastKeptConnections.h"

#include <poll.h>

namespace murmo {

namespace {

// Nothing to read and no hang-up: the peer has said nothing since the last
// reply, so a request written now is read by a peer still listening.
bool isQuiet(BeastKeptConnections::Socket& socket) {
    pollfd state{socket.native_handle(), POLLIN, 0};
    return ::poll(&state, 1, 0) == 0;
}

void close(BeastKeptConnections::Socket& socket) {
    boost::system::error_code ignored;
    socket.shutdown(BeastKeptConnections::Socket::shutdown_both, ignored);
    socket.close(ignored);
}

}  // namespace

std::optional<BeastKeptConnections::Socket> BeastKeptConnections::take(const std::string& place,
                                                                       Clock::time_point now) {
    std::optional<Socket> taken;
    // Newest first: the most recently answered connection is the likeliest
    // still open. Every stale one met on the way is closed.
    for (auto kept = kept_.rbegin(); kept != kept_.rend() && !taken; ++kept) {
        if (kept->place != place) continue;
        if (now - kept->keptAt < kKeptFor && isQuiet(kept->socket)) taken.emplace(std::move(kept->socket));
        kept->place.clear();
    }
    std::erase_if(kept_, [now](Kept& kept) {
        const bool gone = kept.place.empty() || now - kept.keptAt >= kKeptFor;
        if (gone && kept.socket.is_open()) close(kept.socket);
        return gone;
    });
    return taken;
}

void BeastKeptConnections::keep(std::string place, Socket socket, Clock::time_point now) {
    if (kept_.size() >= kMostKept) {
        close(kept_.front().socket);
        kept_.erase(kept_.begin());
    }
    kept_.push_back(Kept{std::move(place), std::move(socket), now});
}

void BeastKeptConnections::clear() {
    for (auto& kept : kept_) close(kept.socket);
    kept_.clear();
}

}  // namespace murmo
