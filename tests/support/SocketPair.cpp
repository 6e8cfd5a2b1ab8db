/*
 * Provides connected sockets for tests: a local pair, a real TCP pair, a listener whose queue is
 * full, and a thread that keeps sending. In both pairs `near` is made non-blocking and `far` is
 * left as created.
 */
#include "support/SocketPair.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <stdexcept>

#include "net/ServerSocket.h"

namespace kelvara::test {

SocketPair::SocketPair() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        throw std::runtime_error("socketpair failed");
    }
    near = std::make_unique<ClientSocket>(fds[0], sockaddr_in{}, sockaddr_in{});
    far = std::make_unique<ClientSocket>(fds[1], sockaddr_in{}, sockaddr_in{});
    near->SetNonBlocking();
}

void SocketPair::Write(const std::string& bytes) const {
    if (!far->SendAll(bytes.data(), static_cast<int>(bytes.size()))) {
        throw std::runtime_error("write to socket failed");
    }
}

std::string SocketPair::ReadAvailable(int waitMilliseconds) const {
    std::string got;
    char buffer[65536];
    pollfd p{far->Handle(), POLLIN, 0};
    if (::poll(&p, 1, waitMilliseconds) <= 0) return got;
    for (;;) {
        // poll waited only for the first bytes; MSG_DONTWAIT ends the drain when no more are
        // there.
        const ssize_t n = ::recv(far->Handle(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

TcpPair::TcpPair() {
    ServerSocket server(0, "127.0.0.1");
    if (!server.IsValid()) throw std::runtime_error("listen failed");
    near = std::make_unique<ClientSocket>();
    // The listener's queue completes the connection, so one thread can connect first and accept
    // afterwards.
    if (!near->Connect("127.0.0.1", server.LocalPort())) throw std::runtime_error("connect");
    far = server.Accept();
    if (!far) throw std::runtime_error("accept failed");
    near->SetNonBlocking();
}

std::string ReadToEnd(ClientSocket& socket, bool& ended, int patienceSeconds) {
    const timeval patience{patienceSeconds, 0};
    ::setsockopt(socket.Handle(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    std::string received;
    char buffer[65536];
    int n;
    while ((n = socket.Receive(buffer, sizeof buffer)) > 0) {
        received.append(buffer, static_cast<std::size_t>(n));
    }
    // Only a return of 0 is the peer's close; running out of patience gives a negative value and
    // leaves `ended` false.
    ended = n == 0;
    return received;
}

SilentListener::SilentListener() : server(0, "127.0.0.1", 0) {
    // A backlog of 0 leaves room for one connection that nobody accepts.
    if (!server.IsValid() || !filler.Connect("127.0.0.1", server.LocalPort())) {
        throw std::runtime_error("cannot fill the listener's queue");
    }
}

void SilentListener::AcceptOne() {
    // Taking the waiting connection out of the queue makes room for another.
    accepted = server.Accept();
}

// `far` is captured by reference and must outlive this object; `piece` must not be empty, or
// `sent` would never grow. Whole pieces are sent: a total of 10 with a piece of 4 sends 12 bytes.
Flood::Flood(ClientSocket& far, std::string piece, std::size_t total)
    : thread([&far, piece = std::move(piece), total] {
          for (std::size_t sent = 0; sent < total; sent += piece.size()) {
              if (!far.SendAll(piece.data(), static_cast<int>(piece.size()))) return;
          }
      }) {}

Flood::~Flood() {
    // Returns once everything is sent or a send fails, so the other end must be read or closed
    // first.
    thread.join();
}

}  // namespace kelvara::test
