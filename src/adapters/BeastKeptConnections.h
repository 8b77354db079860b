#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace murmo {

// The open connections that finished requests left for the next request to
// the same place (host and port), each for a short while. A connection is
// handed out at most once and only while it is quiet: one the peer closed,
// or that holds bytes nobody asked for, is closed instead. A peer may still
// close a connection just as it is taken; the taker then tries a new one.
// Used on the transport's I/O thread only.
class BeastKeptConnections {
public:
    using Clock = std::chrono::steady_clock;
    using Socket = boost::asio::ip::tcp::socket;

    // Well below the 5 s after which common HTTP servers close a quiet
    // connection, and above the 2 s of the settings poll, which comes back
    // every tick.
    static constexpr std::chrono::milliseconds kKeptFor{4000};
    // The poll sends two requests at once; a few more never hurt.
    static constexpr std::size_t kMostKept = 4;

    // A quiet connection to `place` kept less than kKeptFor, or nothing.
    std::optional<Socket> take(const std::string& place, Clock::time_point now = Clock::now());
    // Keeps `socket` for `place`; the oldest kept one goes when there are too many.
    void keep(std::string place, Socket socket, Clock::time_point now = Clock::now());
    // Closes every kept connection.
    void clear();

    std::size_t size() const { return kept_.size(); }

private:
    struct Kept {
        std::string place;
        Socket socket;
        Clock::time_point keptAt;
    };

    std::vector<Kept> kept_;
};

}  // namespace murmo
