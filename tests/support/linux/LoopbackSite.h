#pragma once

// A small web site on a loopback port of its own, for the tests that show a
// real page in a WebKit view: fixed documents by path, served over
// HTTP/1.0, and a record of every path asked for.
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
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace murmo::testing {

class LoopbackSite {
public:
    struct Page {
        std::string contentType;
        std::string body;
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

    // Any other path answers 404.
    void serve(const std::string& path, Page page) {
        std::lock_guard lock(mutex_);
        pages_[path] = std::move(page);
    }

    // Every path asked for, in order, query included.
    std::vector<std::string> requestedPaths() const {
        std::lock_guard lock(mutex_);
        return requested_;
    }
    bool wasRequested(const std::string& path) const {
        const auto paths = requestedPaths();
        return std::ranges::find(paths, path) != paths.end();
    }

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
        const auto path = head.substr(pathStart, head.find(' ', pathStart) - pathStart);
        std::string response;
        {
            std::lock_guard lock(mutex_);
            requested_.push_back(path);
            const auto page = pages_.find(path);
            response = page == pages_.end() ? reply("404 Not Found", "text/plain", "none")
                                            : reply("200 OK", page->second.contentType, page->second.body);
        }
        for (std::size_t sent = 0; sent < response.size();) {
            const auto wrote = ::write(client, response.data() + sent, response.size() - sent);
            if (wrote <= 0) break;
            sent += static_cast<std::size_t>(wrote);
        }
        // The end of the answer; the descriptor stays the site's to close.
        ::shutdown(client, SHUT_WR);
    }

    static std::string reply(const std::string& status, const std::string& type, const std::string& body) {
        return "HTTP/1.0 " + status + "\r\nContent-Type: " + type +
               "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::map<std::string, Page> pages_;
    std::vector<int> clients_;
    std::vector<std::thread> answering_;
    std::vector<std::string> requested_;
};

}  // namespace murmo::testing
