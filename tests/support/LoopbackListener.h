#pragma once

// A listening TCP socket on a free loopback port, for a test's own small
// peer that answers the way the test needs.

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>

#include "runtime/FileDescriptor.h"

namespace murmo::testing {

struct LoopbackListener {
    FileDescriptor socket;
    // 0 when no port could be had.
    std::uint16_t port = 0;

    static LoopbackListener open(int backlog) {
        LoopbackListener listener{FileDescriptor(::socket(AF_INET, SOCK_STREAM, 0))};
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener.socket.get(), reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            ::listen(listener.socket.get(), backlog) == 0 &&
            ::getsockname(listener.socket.get(), reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            listener.port = ntohs(address.sin_port);
        }
        return listener;
    }
};

}  // namespace murmo::testing
