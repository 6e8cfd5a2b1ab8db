#pragma once

#include <chrono>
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

    static constexpr std::chrono::milliseconds kConnectTimeLimit{10000};

    // Resolves `host` (IPv4, first address only) and connects, waiting at most `limit`
    // for the peer to answer (the name lookup is not counted); a blocking call whatever
    // the socket's mode, which it leaves as it was. False on failure: a resolver failure
    // leaves its EAI_ code as the thread's last socket error, a connect failure its
    // errno, ETIMEDOUT when the limit passed, ECANCELED when the cancel flag was raised
    // (the name lookup is not cancelled). Signals during the wait do not end it.
    bool Connect(const char* host, std::uint16_t port,
                 std::chrono::milliseconds limit = kConnectTimeLimit);

    // Dotted decimal text of the peer's address.
    std::string PeerAddress() const;

  private:
    int AwaitConnection(std::chrono::milliseconds limit) const;
};

}  // namespace kelvara
