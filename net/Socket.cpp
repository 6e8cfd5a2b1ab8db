/*
 * Owns one TCP descriptor from creation or adoption until Close, and wraps the system calls on it
 * so that signals do not surface as errors. Failures store errno as the thread's last socket
 * error, which WouldBlock reads back. Receive and Send make a single transfer, while SendAll loops
 * until both pieces are gone, sleeping in poll when the socket is full and watching a deadline and
 * the cancel flag.
 */
#include "net/Socket.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "net/SystemError.h"

namespace kelvara {

Socket::Socket() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        SetLastSocketError(errno);
        return;
    }
    handle = fd;
    valid = true;
}

Socket::Socket(int adoptedHandle, const sockaddr_in& local, const sockaddr_in& peer)
    : handle(adoptedHandle), localAddress(local), peerAddress(peer), valid(adoptedHandle >= 0) {}

Socket::~Socket() {
    Close();
}

bool Socket::Close() {
    if (handle >= 0) {
        // On Linux the descriptor is released even when close reports an error, so
        // keeping it would only invite closing a reused number later.
        const int rc = ::close(handle);
        // Cleared before the result is looked at, so a second Close, or the destructor, finds
        // nothing to close.
        handle = -1;
        valid = false;
        if (rc != 0 && errno != EINTR) {
            SetLastSocketError(errno);
            return false;
        }
        return true;
    }
    handle = -1;
    valid = false;
    return true;
}

bool Socket::SetBlocking() {
    int value = 0;
    if (::ioctl(handle, FIONBIO, &value) != 0) {
        SetLastSocketError(errno);
        return false;
    }
    return true;
}

bool Socket::SetNonBlocking() {
    int value = 1;
    if (::ioctl(handle, FIONBIO, &value) != 0) {
        SetLastSocketError(errno);
        return false;
    }
    return true;
}

// Looks at the stored code, not at a call's result, so it means something only straight after a
// failed call on the same thread.
bool Socket::WouldBlock() const {
    const int code = LastSocketError();
    return code == EAGAIN || code == EWOULDBLOCK;
}

int Socket::Receive(char* buffer, int size) {
    for (;;) {
        const ssize_t n = ::recv(handle, buffer, static_cast<std::size_t>(size), 0);
        if (n >= 0) return static_cast<int>(n);
        if (errno == EINTR) continue;
        SetLastSocketError(errno);
        return -1;
    }
}

int Socket::Send(const char* bytes, int length) {
    for (;;) {
        const ssize_t n = ::send(handle, bytes, static_cast<std::size_t>(length), MSG_NOSIGNAL);
        if (n >= 0) return static_cast<int>(n);
        if (errno == EINTR) continue;
        SetLastSocketError(errno);
        return -1;
    }
}

// At the default floor rate of 16384 bytes per second, 163840 bytes get 30 s + 10 s = 40 s. The
// setter keeps the rate at 1 or more, so the division is defined.
std::chrono::milliseconds Socket::SendTimeLimit(std::int64_t bytes) const {
    return sendStallLimit + std::chrono::milliseconds(bytes * 1000 / sendFloorRate);
}

// With a cancel flag set, 30000 ms left becomes a wait of 50 ms; without one the poll may sleep
// the whole time left.
int Socket::PollWait(std::chrono::milliseconds left) const {
    if (cancelFlag != nullptr) left = std::min(left, kCancelCheckInterval);
    return static_cast<int>(left.count());
}

bool Socket::SendAll(const char* bytes, int length) {
    return SendAll(std::string_view(bytes, static_cast<std::size_t>(length > 0 ? length : 0)),
                   std::string_view());
}

bool Socket::SendAll(std::string_view first, std::string_view second, SendProgress* progress) {
    // Held for the whole text, waits included, which keeps texts from interleaving. The deadline
    // is taken after the lock, so time spent queueing behind another sender does not count.
    std::lock_guard<std::mutex> lock(sendMutex);
    const auto total = static_cast<std::int64_t>(first.size() + second.size());
    if (progress != nullptr) {
        progress->sent.store(0);
        progress->total.store(total);
    }
    iovec pieces[2] = {{const_cast<char*>(first.data()), first.size()},
                       {const_cast<char*>(second.data()), second.size()}};
    iovec* next = pieces;
    int count = second.empty() ? 1 : 2;
    // Skips empty pieces at the front; when both are empty the count reaches 0 and the call
    // succeeds without touching the socket.
    while (count > 0 && next->iov_len == 0) {
        ++next;
        --count;
    }
    bool sentSome = false;
    auto giveUp = [&](int code) {
        // If nothing has left yet, the peer's stream is still at a message boundary and the
        // connection can stay open.
        if (sentSome) ::shutdown(handle, SHUT_RDWR);
        SetLastSocketError(code);
        return false;
    };
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + SendTimeLimit(total);
    while (count > 0) {
        if (IsCancelled()) return giveUp(ECANCELED);
        msghdr message{};
        message.msg_iov = next;
        message.msg_iovlen = static_cast<std::size_t>(count);
        const ssize_t n = ::sendmsg(handle, &message, MSG_NOSIGNAL);
        if (n >= 0) {
            if (n > 0) {
                sentSome = true;
                if (progress != nullptr) progress->sent.fetch_add(n);
            }
            // Step past what the system took, which may end inside a piece.
            std::size_t taken = static_cast<std::size_t>(n);
            // With pieces of 10 and 20 bytes and 15 taken, the first is dropped, 5 remain, and the
            // second then starts 5 bytes in with 15 to go.
            while (count > 0 && taken >= next->iov_len) {
                taken -= next->iov_len;
                ++next;
                --count;
            }
            if (count > 0) {
                next->iov_base = static_cast<char*>(next->iov_base) + taken;
                next->iov_len -= taken;
            }
            continue;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return giveUp(errno);
        // Rounded up, so that a remainder under 1 ms still counts as time left instead of ending
        // the send early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return giveUp(ETIMEDOUT);
        pollfd p{handle, POLLOUT, 0};
        const int ready = ::poll(&p, 1, PollWait(left));
        // Room, a timeout and a signal all lead back to the top, where the cancel flag is checked
        // and sendmsg tried again.
        if (ready < 0 && errno != EINTR) return giveUp(errno);
    }
    return true;
}

}  // namespace kelvara
