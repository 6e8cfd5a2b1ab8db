#pragma once

#include <cstdint>
#include <string>

#include "net/Socket.h"

namespace kelvara {

class ClientSocket : public Socket {
  public:
    ClientSocket() = default;
    // Adopts a descriptor that ServerSocket::Accept got.
    ClientSocket(int acceptedHandle, const sockaddr_in& local, const sockaddr_in& peer)
        : Socket(acceptedHandle, local, peer) {}

    // Resolves `host` (IPv4, first address only) and connects in the socket's current
    // mode. False on failure: a resolver failure leaves its EAI_ code as the thread's
    // last socket error, a connect failure its errno.
    bool Connect(const char* host, std::uint16_t port);

    // Dotted decimal text of the peer's address.
    std::string PeerAddress() const;
};

}  // namespace kelvara
