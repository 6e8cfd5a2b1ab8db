/*
 * Turns the TCP handle made by the base class into a listening socket and hands out its
 * connections. Both constructors end in BindAndListen, which clears `valid` on failure and leaves
 * the error code for the caller, so IsValid has to be checked before Accept. Each accepted
 * descriptor passes to a ClientSocket of its own, which closes it.
 */
#include "net/ServerSocket.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cerrno>

#include "net/SystemError.h"

namespace kelvara {

ServerSocket::ServerSocket(std::uint16_t port) {
    in_addr any{};
    any.s_addr = htonl(INADDR_ANY);
    BindAndListen(port, any, kBacklog);
}

ServerSocket::ServerSocket(std::uint16_t port, const char* address, int backlog) {
    in_addr parsed{};
    if (::inet_pton(AF_INET, address, &parsed) != 1) {
        SetLastSocketError(EINVAL);
        valid = false;
        return;
    }
    BindAndListen(port, parsed, backlog);
}

void ServerSocket::BindAndListen(std::uint16_t port, in_addr address, int backlog) {
    // The base constructor may have failed to get a handle; its error code then stays in place.
    if (!valid) return;
    // Lets a restarted server bind again while old connections linger in TIME_WAIT;
    // a port with a live listener still refuses the bind.
    int on = 1;
    ::setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Keeps the address as requested: after binding port 0 it still says 0, which is why LocalPort
    // asks the system.
    localAddress = sockaddr_in{};
    localAddress.sin_family = AF_INET;
    localAddress.sin_port = htons(port);
    localAddress.sin_addr = address;
    if (::bind(handle, reinterpret_cast<const sockaddr*>(&localAddress), sizeof localAddress) !=
        0) {
        SetLastSocketError(errno);
        valid = false;
        return;
    }
    if (::listen(handle, backlog) != 0) {
        SetLastSocketError(errno);
        valid = false;
    }
}

std::unique_ptr<ClientSocket> ServerSocket::Accept() {
    peerAddress = sockaddr_in{};
    for (;;) {
        // accept4 overwrites the length, so it is set afresh for each attempt.
        socklen_t length = sizeof peerAddress;
        const int fd =
            ::accept4(handle, reinterpret_cast<sockaddr*>(&peerAddress), &length, SOCK_CLOEXEC);
        if (fd >= 0) return std::make_unique<ClientSocket>(fd, localAddress, peerAddress);
        if (errno == EINTR) continue;
        SetLastSocketError(errno);
        return nullptr;
    }
}

std::uint16_t ServerSocket::LocalPort() const {
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    if (handle < 0 || ::getsockname(handle, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
        return 0;
    }
    return ntohs(bound.sin_port);
}

}  // namespace kelvara
