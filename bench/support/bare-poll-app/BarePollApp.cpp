// The floor of the program's settings poll, for bench/ProgramIdleCpuBench:
// every 2 s the two requests the program's poll makes (the audio route, then
// the settings), each over a new loopback connection, with the desktop's
// token, read to the end of the reply and closed. Plain sockets, no loop
// library; writes "polling" on its standard output once the first pair is
// answered. SIGTERM and SIGINT end it with status 0.
//
// Usage: murmo-bare-poll-app PORT "Name: value"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

volatile std::sig_atomic_t stopping = 0;

void stop(int) { stopping = 1; }

bool sendAll(int socket, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t wrote = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (wrote <= 0) return false;
        sent += std::size_t(wrote);
    }
    return true;
}

// Reads one reply: its header, then as many body bytes as it announces.
bool readReply(int socket) {
    std::string reply;
    char buffer[4096];
    std::size_t headerEnd = std::string::npos;
    std::size_t wanted = 0;
    while (true) {
        const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
        if (got <= 0) return headerEnd != std::string::npos;
        reply.append(buffer, std::size_t(got));
        if (headerEnd == std::string::npos) {
            headerEnd = reply.find("\r\n\r\n");
            if (headerEnd == std::string::npos) continue;
            headerEnd += 4;
            const auto length = reply.find("Content-Length: ");
            wanted = length < headerEnd ? std::strtoul(reply.c_str() + length + 16, nullptr, 10) : 0;
        }
        if (reply.size() >= headerEnd + wanted) return true;
    }
}

bool exchange(std::uint16_t port, const std::string& request) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) return false;
    const int on = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool answered = ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                          sendAll(socket, request) && readReply(socket);
    ::close(socket);
    return answered;
}

std::string request(const char* method, const char* path, const std::string& header, const std::string& body) {
    std::string text = std::string(method) + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + header + "\r\n";
    if (!body.empty()) {
        text += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    }
    return text + "Connection: close\r\n\r\n" + body;
}

}  // namespace

int main(int argc, char** argv) {
    const int port = argc == 3 ? std::atoi(argv[1]) : 0;
    if (port <= 0 || port > 65535 || !std::strstr(argv[2], ": ")) {
        std::fputs("Usage: murmo-bare-poll-app PORT \"Name: value\"\n", stderr);
        return 2;
    }
    std::signal(SIGTERM, stop);
    std::signal(SIGINT, stop);
    const std::string route =
        request("POST", "/api/v1/audio/route", argv[2], R"({"input_is_builtin":false,"output_is_builtin":false})");
    const std::string settings = request("GET", "/api/settings", argv[2], "");
    bool told = false;
    while (!stopping) {
        const bool answered = exchange(std::uint16_t(port), route) && exchange(std::uint16_t(port), settings);
        if (answered && !told) {
            std::puts("polling");
            std::fflush(stdout);
            told = true;
        }
        timespec interval{.tv_sec = 2, .tv_nsec = 0};
        ::nanosleep(&interval, nullptr);
    }
    return 0;
}
