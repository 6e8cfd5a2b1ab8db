#include "net/ClientSocket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "net/SystemError.h"

namespace kelvara {

bool ClientSocket::Connect(const char* host, std::uint16_t port) {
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

    for (;;) {
        if (::connect(handle, reinterpret_cast<const sockaddr*>(&peerAddress),
                      sizeof peerAddress) == 0) {
            return true;
        }
        if (errno != EINTR) break;
    }
    SetLastSocketError(errno);
    return false;
}

std::string ClientSocket::PeerAddress() const {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &peerAddress.sin_addr, text, sizeof text);
    return text;
}

}  // namespace kelvara
