#include "net/ClientSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "net/SystemError.h"

namespace kelvara {

// Waits until a connection attempt under way has ended or `limit` has passed; the
// attempt's errno (0 for success), ETIMEDOUT at the limit, ECANCELED when cancelled.
int ClientSocket::AwaitConnection(std::chrono::milliseconds limit) const {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + limit;
    for (;;) {
        if (IsCancelled()) return ECANCELED;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return ETIMEDOUT;
        pollfd p{handle, POLLOUT, 0};
        const int ready = ::poll(&p, 1, PollWait(left));
        if (ready < 0 && errno != EINTR) return errno;
        if (ready <= 0) continue;
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
        return error;
    }
}

bool ClientSocket::Connect(const char* host, std::uint16_t port, std::chrono::milliseconds limit) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(host, nullptr, &hints, &found);
    if (rc != 0 || found == nullptr) {
        // EAI_SYSTEM means the real cause is in errno.
        SetLastSocketError(rc == EAI_SYSTEM ? errno : (rc != 0 ? rc : EAI_NONAME));
        if (found != nullptr) ::freeaddrinfo(found);
        return false;
    }
    peerAddress = sockaddr_in{};
    peerAddress.sin_family = AF_INET;
    peerAddress.sin_port = htons(port);
    peerAddress.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);

    // The attempt runs non-blocking so that the wait for it can have a limit.
    const int flags = ::fcntl(handle, F_GETFL);
    if (flags < 0) {
        SetLastSocketError(errno);
        return false;
    }
    const bool wasBlocking = (flags & O_NONBLOCK) == 0;
    if (wasBlocking && ::fcntl(handle, F_SETFL, flags | O_NONBLOCK) != 0) {
        SetLastSocketError(errno);
        return false;
    }
    int error = 0;
    if (::connect(handle, reinterpret_cast<const sockaddr*>(&peerAddress), sizeof peerAddress) !=
        0) {
        error = errno;
        // EINTR: the attempt goes on without us; EISCONN: it has already succeeded.
        if (error == EINPROGRESS || error == EINTR || error == EALREADY) {
            error = AwaitConnection(limit);
        } else if (error == EISCONN) {
            error = 0;
        }
    }
    if (wasBlocking && ::fcntl(handle, F_SETFL, flags) != 0 && error == 0) error = errno;
    if (error != 0) {
        SetLastSocketError(error);
        return false;
    }
    return true;
}

std::string ClientSocket::PeerAddress() const {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &peerAddress.sin_addr, text, sizeof text);
    return text;
}

}  // namespace kelvara
