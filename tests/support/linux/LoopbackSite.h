#pragma once

// A small web site on a loopback port of its own, for the tests that show a
// real page in a WebKit view: fixed documents by path, served over
// HTTP/1.0 (whole, cut off after their first bytes, or never answered), and
// a record of every request.
//
// One thread accepts, and each connection is answered on a thread of its
// own: WebKit may open a connection ahead of the request it will carry (or
// never send one on it), and read in turn such an idle connection would hold
// up every request behind it. Connections are closed only when the site goes.
// Pages are set before the view asks for them; the record may be read from
// the test's thread at any time.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace murmo::testing {

class LoopbackSite {
public:
    // How a page's answer goes out.
    enum class Delivery {
        whole,
        // The head, promising more than the body, and the body: the load
        // commits and then waits until the site goes.
        cutOff,
        // Nothing: the request waits until the site goes.
        never,
    };
    struct Page {
        std::string contentType;
        std::string body;
        std::string status = "200 OK";
        Delivery delivery = Delivery::whole;
    };
    // What the site saw of one request.
    struct Request {
        std::string path;  // query included
        std::string head;  // request line and headers, lower-cased
    };

    LoopbackSite() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            if (listener_ >= 0) ::close(listener_);
            throw std::runtime_error("the loopback site could not listen");
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { acceptConnections(); });
    }

    ~LoopbackSite() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        std::vector<std::thread> answering;
        {
            std::lock_guard lock(mutex_);
            // Ends every read still waiting for a request.
            for (const int client : clients_) ::shutdown(client, SHUT_RDWR);
            answering.swap(answering_);
        }
        for (auto& thread : answering) thread.join();
        ::close(listener_);
        for (const int client : clients_) ::close(client);
    }

    LoopbackSite(const LoopbackSite&) = delete;
    LoopbackSite& operator=(const LoopbackSite&) = delete;

    // "http://127.0.0.1:<port>" with no path.
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string url(const std::string& path) const { return origin() + path; }
    // The same site under another origin.
    std::string otherOriginURL(const std::string& path) const {
        return "http://localhost:" + std::to_string(port_) + path;
    }

    // Any other path answers 404.
    void serve(const std::string& path, Page page) {
        std::lock_guard lock(mutex_);
        pages_[path] = std::move(page);
    }

    // Every request, in order.
    std::vector<Request> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // The first request for `path`.
    std::optional<Request> requestFor(const std::string& path) const {
        for (auto& request : requests()) {
            if (request.path == path) return std::move(request);
        }
        return std::nullopt;
    }
    bool wasRequested(const std::string& path) const { return requestFor(path).has_value(); }

private:
    void acceptConnections() {
        while (!stopping_) {
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) return;
            std::lock_guard lock(mutex_);
            clients_.push_back(client);
            answering_.emplace_back([this, client] { answer(client); });
        }
    }

    void answer(int client) {
        std::string head;
        char buffer[4096];
        while (head.find("\r\n\r\n") == std::string::npos) {
            const auto got = ::read(client, buffer, sizeof buffer);
            if (got <= 0) return;
            head.append(buffer, static_cast<std::size_t>(got));
        }
        const auto pathStart = head.find(' ') + 1;
        auto path = head.substr(pathStart, head.find(' ', pathStart) - pathStart);
        for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        Page page{.contentType = "text/plain", .body = "none", .status = "404 Not Found"};
        {
            std::lock_guard lock(mutex_);
            if (const auto found = pages_.find(path); found != pages_.end()) page = found->second;
            requests_.push_back({.path = std::move(path), .head = std::move(head)});
        }
        if (page.delivery == Delivery::never) return;
        const auto promised = page.body.size() + (page.delivery == Delivery::cutOff ? kCutOffShortfall : 0);
        const auto response = "HTTP/1.0 " + page.status + "\r\nContent-Type: " + page.contentType +
                              "\r\nContent-Length: " + std::to_string(promised) + "\r\nConnection: close\r\n\r\n" +
                              page.body;
        send(client, response);
        if (page.delivery == Delivery::cutOff) return;
        // The end of the answer; the descriptor stays the site's to close.
        ::shutdown(client, SHUT_WR);
    }

    static void send(int client, const std::string& response) {
        for (std::size_t sent = 0; sent < response.size();) {
            const auto wrote = ::write(client, response.data() + sent, response.size() - sent);
            if (wrote <= 0) break;
            sent += static_cast<std::size_t>(wrote);
        }
    }

    // How many bytes more than its body a cut-off page promises.
    static constexpr std::size_t kCutOffShortfall = 100000;

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::map<std::string, Page> pages_;
    std::vector<int> clients_;
    std::vector<std::thread> answering_;
    std::vector<Request> requests_;
};

}  // namespace murmo::testing
