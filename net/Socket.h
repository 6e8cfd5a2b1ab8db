#pragma once

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string_view>

namespace kelvara {

// How far one SendAll has come. Written by the sending thread; any thread may read it.
struct SendProgress {
    std::atomic<std::int64_t> sent{0};   // bytes the system has taken
    std::atomic<std::int64_t> total{0};  // bytes of the whole text
};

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
    // the connection fails, when the whole text has not gone within SendTimeLimit of its
    // size, or when the cancel flag is raised. A text given up part-way would leave the
    // peer half a message with the next one glued to it, so the connection is then shut
    // down in both directions: the peer and the receive side both see it end.
    bool SendAll(const char* bytes, int length);
    // The same for `first` followed by `second`, handed to the system together (one
    // sendmsg while the socket takes everything), so that neither is copied. `progress`
    // (may be null) follows the send as it goes.
    bool SendAll(std::string_view first, std::string_view second, SendProgress* progress = nullptr);

    // The descriptor, -1 when there is none. For poll(); the socket keeps ownership.
    int Handle() const { return handle; }

    // The fixed part of SendAll's time limit; kSendStallLimit unless set.
    void SetSendStallLimit(std::chrono::milliseconds limit) { sendStallLimit = limit; }
    // The slowest rate SendAll waits for, in bytes per second; kSendFloorRate unless set.
    void SetSendFloorRate(std::int64_t bytesPerSecond) {
        sendFloorRate = bytesPerSecond > 0 ? bytesPerSecond : 1;
    }
    // How long a whole text of `bytes` may take to leave: the stall limit, plus the time
    // it takes at the floor rate. Measured from the start of the text, so a peer that
    // takes a byte now and then cannot hold a send for ever.
    std::chrono::milliseconds SendTimeLimit(std::int64_t bytes) const;
    // While `flag` (borrowed; null: none) is raised, Connect and SendAll give up within
    // kCancelCheckInterval, with ECANCELED. Set before the socket is used.
    void SetCancelFlag(const std::atomic<bool>* flag) { cancelFlag = flag; }
    bool IsCancelled() const { return cancelFlag != nullptr && cancelFlag->load(); }

    static constexpr std::chrono::milliseconds kSendStallLimit{30000};
    // The slowest peer a send waits for: a solution of the largest size (12 MB) may
    // take 30 s plus about 12 minutes.
    static constexpr std::int64_t kSendFloorRate = 16 * 1024;  // bytes per second
    // How often a wait looks at the cancel flag: short enough that a person who presses
    // Cancel or closes the window sees nothing linger.
    static constexpr std::chrono::milliseconds kCancelCheckInterval{50};

  protected:
    // Takes over an already open descriptor.
    Socket(int adoptedHandle, const sockaddr_in& local, const sockaddr_in& peer);

    int handle = -1;
    sockaddr_in localAddress{};
    sockaddr_in peerAddress{};
    bool valid = false;

    // The wait of one poll: at most `left`, and never past the next look at the cancel
    // flag when there is one.
    int PollWait(std::chrono::milliseconds left) const;

  private:
    std::mutex sendMutex;
    std::chrono::milliseconds sendStallLimit = kSendStallLimit;
    std::int64_t sendFloorRate = kSendFloorRate;
    const std::atomic<bool>* cancelFlag = nullptr;
};

}  // namespace kelvara
