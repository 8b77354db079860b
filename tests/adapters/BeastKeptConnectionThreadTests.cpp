#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <future>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "adapters/BeastCoreTransport.h"
#include "adapters/BeastKeptConnections.h"
#include "runtime/FileDescriptor.h"
#include "support/LoopbackListener.h"

using namespace std::chrono_literals;

namespace murmo {
namespace {

// What a peer does with the connections a client leaves open.
enum class PeerHabit {
    // Answers every request on a connection, and keeps it open.
    keepsOpen,
    // Answers with keep-alive, then closes the connection all the same.
    closesAfterEachReply,
    // Answers the first request of a connection; reads the next one and
    // closes without a word, as a server does whose idle time-out fired just
    // as the request came.
    dropsTheSecondRequest,
};

// An HTTP/1.1 peer on loopback that counts the connections it accepted and
// the requests it read (GET only: a request ends with its blank line).
class CountingPeer {
public:
    explicit CountingPeer(PeerHabit habit) : habit_(habit) {
        auto listener = testing::LoopbackListener::open(8);
        if (listener.port == 0) return;
        listener_ = std::move(listener.socket);
        port_ = listener.port;
        thread_ = std::thread([this] { serve(); });
    }
    ~CountingPeer() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
    }
    CountingPeer(const CountingPeer&) = delete;
    CountingPeer& operator=(const CountingPeer&) = delete;

    std::uint16_t port() const { return port_; }
    int connections() const { return connections_.load(); }
    int requests() const { return requests_.load(); }

private:
    struct Client {
        FileDescriptor socket;
        std::string pending;
        int answered = 0;
    };

    void serve() {
        while (!stopping_) {
            std::vector<pollfd> watched{{listener_.get(), POLLIN, 0}};
            for (const auto& client : clients_) watched.push_back({client.socket.get(), POLLIN, 0});
            if (::poll(watched.data(), watched.size(), 20) <= 0) continue;
            if (watched[0].revents & POLLIN) accept();
            for (std::size_t i = 1; i < watched.size(); ++i) {
                if (watched[i].revents != 0) read(clients_[i - 1]);
            }
            std::erase_if(clients_, [](const Client& client) { return !client.socket.valid(); });
        }
    }

    void accept() {
        FileDescriptor client(::accept(listener_.get(), nullptr, nullptr));
        if (!client.valid()) return;
        ++connections_;
        clients_.push_back(Client{std::move(client), {}, 0});
    }

    void read(Client& client) {
        char bytes[1024];
        const auto read = ::recv(client.socket.get(), bytes, sizeof bytes, 0);
        if (read <= 0) return client.socket.reset();
        client.pending.append(bytes, static_cast<std::size_t>(read));
        for (auto end = client.pending.find("\r\n\r\n"); end != std::string::npos && client.socket.valid();
             end = client.pending.find("\r\n\r\n")) {
            client.pending.erase(0, end + 4);
            ++requests_;
            answer(client);
        }
    }

    void answer(Client& client) {
        if (habit_ == PeerHabit::dropsTheSecondRequest && client.answered == 1) return client.socket.reset();
        constexpr std::string_view reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
        [[maybe_unused]] const auto sent = ::send(client.socket.get(), reply.data(), reply.size(), MSG_NOSIGNAL);
        ++client.answered;
        if (habit_ == PeerHabit::closesAfterEachReply) client.socket.reset();
    }

    const PeerHabit habit_;
    FileDescriptor listener_;
    std::uint16_t port_ = 0;
    std::vector<Client> clients_;  // the peer's thread only
    std::atomic<int> connections_{0};
    std::atomic<int> requests_{0};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// Sends `count` GET requests one after the other, each once the one before
// was answered, and returns their outcomes.
std::vector<std::string> sendOneAfterAnother(BeastCoreTransport& transport, std::uint16_t port, int count,
                                             bool mayReuse) {
    std::vector<std::string> outcomes;
    for (int i = 0; i < count; ++i) {
        CoreHTTPRequest request;
        request.url = *URL::parseServer("http://127.0.0.1:" + std::to_string(port) + "/api/settings");
        request.method = "GET";
        request.idleTimeout = 10s;
        request.mayReuseConnection = mayReuse;
        std::promise<std::string> outcome;
        transport.sendHTTP(request, [&](Result<CoreHTTPResponse> reply) {
            outcome.set_value(reply ? std::to_string(reply->status) + " " + reply->body.value_or("")
                                    : *reply.error().reason);
        });
        auto answered = outcome.get_future();
        if (answered.wait_for(10s) != std::future_status::ready) {
            outcomes.push_back("no answer");
            break;
        }
        outcomes.push_back(answered.get());
    }
    return outcomes;
}

TEST(BeastKeptConnectionThreadTest, RequestsThatMayReuseAConnectionShareOneAndNeverFailForAClosedOne) {
    struct Case {
        const char* name;
        PeerHabit habit;
        bool mayReuse;
        int connections;
        int requests;
    };
    const Case cases[] = {
        {"reuse, the peer keeps it open: one connection", PeerHabit::keepsOpen, true, 1, 3},
        {"no reuse asked: a connection each", PeerHabit::keepsOpen, false, 3, 3},
        {"the peer closes after each reply: a new one each", PeerHabit::closesAfterEachReply, true, 3, 3},
        // The second and third requests each reach a peer that closes the
        // kept connection on them: each goes out once more on a new one.
        {"the peer drops a request on a kept connection: sent again", PeerHabit::dropsTheSecondRequest, true, 3, 5},
    };
    for (const auto& [name, habit, mayReuse, connections, requests] : cases) {
        SCOPED_TRACE(name);
        CountingPeer peer(habit);
        ASSERT_NE(peer.port(), 0);
        BeastCoreTransport transport;
        EXPECT_EQ(sendOneAfterAnother(transport, peer.port(), 3, mayReuse), std::vector<std::string>(3, "200 ok"));
        EXPECT_EQ(peer.connections(), connections);
        EXPECT_EQ(peer.requests(), requests);
    }
}

// A connection between the two ends of a loopback pair, the accepting end kept.
struct LoopbackPair {
    boost::asio::io_context context;
    boost::asio::ip::tcp::acceptor acceptor{context, {boost::asio::ip::address_v4::loopback(), 0}};
    std::vector<boost::asio::ip::tcp::socket> acceptedEnds;

    BeastKeptConnections::Socket connect() {
        BeastKeptConnections::Socket socket(context);
        socket.connect(acceptor.local_endpoint());
        acceptedEnds.push_back(acceptor.accept());
        return socket;
    }
};

TEST(BeastKeptConnectionsTest, AConnectionIsTakenOnlyForItsPlaceWhileFreshAndQuiet) {
    using Clock = BeastKeptConnections::Clock;
    const auto keptAt = Clock::now();
    struct Case {
        const char* name;
        const char* askedPlace;
        Clock::duration age;
        bool peerClosed;
        bool taken;
    };
    const Case cases[] = {
        {"fresh and quiet", "a:1", 1s, false, true},
        {"another place", "b:1", 1s, false, false},
        {"kept too long", "a:1", BeastKeptConnections::kKeptFor, false, false},
        {"the peer closed it", "a:1", 1s, true, false},
    };
    for (const auto& [name, askedPlace, age, peerClosed, taken] : cases) {
        SCOPED_TRACE(name);
        LoopbackPair pair;
        BeastKeptConnections kept;
        auto socket = pair.connect();
        pollfd hangUp{socket.native_handle(), POLLIN, 0};
        kept.keep("a:1", std::move(socket), keptAt);
        if (peerClosed) {
            pair.acceptedEnds.back().close();
            ASSERT_EQ(::poll(&hangUp, 1, 10000), 1) << "the hang-up reached the kept end";
        }
        EXPECT_EQ(kept.take(askedPlace, keptAt + age).has_value(), taken);
    }
}

TEST(BeastKeptConnectionsTest, TheOldestGoesWhenTooManyAreKeptAndEachIsTakenOnce) {
    LoopbackPair pair;
    BeastKeptConnections kept;
    const auto now = BeastKeptConnections::Clock::now();
    for (std::size_t i = 0; i <= BeastKeptConnections::kMostKept; ++i) kept.keep("a:1", pair.connect(), now);
    EXPECT_EQ(kept.size(), BeastKeptConnections::kMostKept);
    for (std::size_t i = 0; i < BeastKeptConnections::kMostKept; ++i) EXPECT_TRUE(kept.take("a:1", now));
    EXPECT_FALSE(kept.take("a:1", now));
}

}  // namespace
}  // namespace murmo
