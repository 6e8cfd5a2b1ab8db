#pragma once

#include <cstdint>
#include <memory>

#include "net/ClientSocket.h"

namespace kelvara {

// A listening TCP socket. Not valid when bind or listen failed; the handle stays open
// until destruction in that case too.
class ServerSocket : public Socket {
  public:
    static constexpr int kBacklog = 5;

    // Binds to every interface.
    explicit ServerSocket(std::uint16_t port);
    // Binds to one IPv4 address given as dotted text (for example "127.0.0.1").
    // An address that does not parse leaves the socket not valid.
    ServerSocket(std::uint16_t port, const char* address, int backlog = kBacklog);

    // Waits for one connection (unless the socket is non-blocking). Null on failure.
    std::unique_ptr<ClientSocket> Accept();

    // The port actually bound (useful after binding port 0); 0 when unknown.
    std::uint16_t LocalPort() const;

  private:
    void BindAndListen(std::uint16_t port, in_addr address, int backlog);
};

}  // namespace kelvara
