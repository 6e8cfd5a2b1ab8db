#pragma once

#include <netinet/in.h>

#include <chrono>
#include <mutex>
#include <string_view>

namespace kelvara {

// One TCP/IPv4 socket handle with a validity flag. Failures come back as results
// (false, -1); the error code stays in the thread's last socket error
// (net/SystemError.h).
class Socket {
  public:
    // Creates a TCP socket in blocking mode; IsValid tells whether that worked.
    Socket();
    // Closes the handle if one is open.
    ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // Closes the handle if there is one. False (and nothing changes) when close fails.
    bool Close();
    bool IsValid() const { return valid; }
    bool SetBlocking();
    bool SetNonBlocking();
    // True when the thread's last socket error means "nothing to do right now".
    bool WouldBlock() const;

    // One recv: the byte count, 0 when the peer has closed, -1 on error.
    int Receive(char* buffer, int size);
    // One send (never raises SIGPIPE): the count the system accepted, or -1.
    int Send(const char* bytes, int length);
    // Hands all `length` bytes to the system, waiting for room when a non-blocking
    // socket is full. Whole texts from different threads never interleave. False when
    // the connection fails or makes no progress for the send stall limit. A text given
    // up part-way would leave the peer half a message with the next one glued to it, so
    // the connection is then shut down in both directions: the peer and the receive
    // side both see it end.
    bool SendAll(const char* bytes, int length);
    // The same for `first` followed by `second`, handed to the system together (one
    // sendmsg while the socket takes everything), so that neither is copied.
    bool SendAll(std::string_view first, std::string_view second);

    // The descriptor, -1 when there is none. For poll(); the socket keeps ownership.
    int Handle() const { return handle; }

    // How long SendAll waits for room before it gives up; kSendStallLimit unless set.
    void SetSendStallLimit(std::chrono::milliseconds limit) { sendStallLimit = limit; }

    static constexpr std::chrono::milliseconds kSendStallLimit{30000};

  protected:
    // Takes over an already open descriptor.
    Socket(int adoptedHandle, const sockaddr_in& local, const sockaddr_in& peer);

    int handle = -1;
    sockaddr_in localAddress{};
    sockaddr_in peerAddress{};
    bool valid = false;

  private:
    std::mutex sendMutex;
    std::chrono::milliseconds sendStallLimit = kSendStallLimit;
};

}  // namespace kelvara
