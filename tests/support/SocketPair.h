#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <thread>

#include "net/ClientSocket.h"
#include "net/ServerSocket.h"

namespace kelvara::test {

// Two connected stream sockets (a local socket pair): `near` is non-blocking, as the
// reader and the channels need it; `far` is the blocking peer that a test writes to
// and reads from.
struct SocketPair {
    SocketPair();
    std::unique_ptr<ClientSocket> near;
    std::unique_ptr<ClientSocket> far;

    // Writes all of `bytes` from the far end.
    void Write(const std::string& bytes) const;
    // Reads whatever the near end has sent so far (waits briefly for the first byte).
    std::string ReadAvailable(int waitMilliseconds = 200) const;
    // Closes the far end: the near end sees the peer close.
    void CloseFar() { far.reset(); }
};

// Loopback TCP: a connected pair over 127.0.0.1 and a port the system chose.
struct TcpPair {
    TcpPair();
    std::unique_ptr<ClientSocket> near;  // the connecting side, non-blocking
    std::unique_ptr<ClientSocket> far;   // the accepted side, blocking
};

// Everything `socket` (blocking) receives until the stream ends. `ended` tells whether
// it ended in order; false when a read failed or waited longer than `patience`, so that
// a test expecting an end that never comes fails instead of hanging.
std::string ReadToEnd(ClientSocket& socket, bool& ended, int patienceSeconds = 10);

// A loopback listener whose queue is already full, so that a new connection attempt
// gets no answer (its first packet is dropped) until AcceptOne makes room.
class SilentListener {
  public:
    SilentListener();
    std::uint16_t Port() const { return server.LocalPort(); }
    // Takes the connection that fills the queue; an attempt under way then gets in
    // when it next tries (about a second later).
    void AcceptOne();

  private:
    ServerSocket server;
    ClientSocket filler;
    std::unique_ptr<ClientSocket> accepted;
};

// A peer that writes `piece` over and over from its own thread until `total` bytes are
// written or the other side is gone; far more than a reader may hold at once.
class Flood {
  public:
    Flood(ClientSocket& far, std::string piece, std::size_t total);
    ~Flood();  // waits for the writer
    Flood(const Flood&) = delete;
    Flood& operator=(const Flood&) = delete;

  private:
    std::thread thread;
};

}  // namespace kelvara::test
