#include "adapters/BeastKeptConnections.h"

#include <poll.h>

#include <algorithm>
#include <iterator>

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
    // Whatever was kept too long goes first, whichever place it leads to.
    std::erase_if(kept_, [now](Kept& kept) {
        const bool stale = now - kept.keptAt >= kKeptFor;
        if (stale) close(kept.socket);
        return stale;
    });
    // Newest first: the most recently answered connection is the likeliest
    // still open. One for this place that is not quiet is closed on the way.
    while (true) {
        const auto newest =
            std::find_if(kept_.rbegin(), kept_.rend(), [&](const Kept& kept) { return kept.place == place; });
        if (newest == kept_.rend()) return std::nullopt;
        auto socket = std::move(newest->socket);
        kept_.erase(std::next(newest).base());
        if (isQuiet(socket)) return socket;
        close(socket);
    }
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
