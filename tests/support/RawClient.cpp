/*
 * Builds a TASK request and plays a client that sends raw bytes over TCP. The waits append what
 * arrives to one growing buffer and search it there, so text that came early is still found. Once
 * a read ends or fails, the connection counts as closed for good.
 */
#include "support/RawClient.h"

#include "client/ContestClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

namespace kelvara::test {

std::string TaskRequest(const std::string& task, const std::string& compiler,
                        const std::string& source) {
    // Content-Length counts the encoded body, not the source.
    const std::string body = EncodeSourceBody(source);
    return "TASK ARENIKA/1.0\nCompiler: " + compiler +
           "\nContent-Length: " + std::to_string(body.size()) + "\nTask: " + task +
           "\nTask-Id: " + task + "\n\n" + body;
}

RawClient::RawClient(std::uint16_t port, const char* from, const char* to) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{}, peer{};
    local.sin_family = peer.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    ::inet_pton(AF_INET, to, &peer.sin_addr);
    peer.sin_port = htons(port);
    // Binding first fixes the address the server sees; the port stays 0, so the system picks one.
    connected = ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
                ::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0;
    socket = std::make_unique<ClientSocket>(fd, local, peer);
    // Byte-by-byte requests go out as single bytes, not held back by Nagle.
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void RawClient::Send(const std::string& bytes, bool byteByByte) {
    if (!byteByByte) {
        socket->SendAll(bytes.data(), static_cast<int>(bytes.size()));
        return;
    }
    for (char c : bytes) socket->SendAll(&c, 1);
}

bool RawClient::WaitFor(const std::string& text, std::chrono::milliseconds limit,
                        std::size_t from) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (received.find(text, from) == std::string::npos && !closed) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Less than a whole millisecond left rounds to 0 and ends the wait.
        if (left.count() <= 0) return false;
        pollfd p{socket->Handle(), POLLIN, 0};
        // A timeout or an interrupted poll goes round again, where the deadline decides.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[4096];
        const int n = socket->Receive(buffer, sizeof buffer);
        if (n <= 0) closed = true;
        if (n > 0) received.append(buffer, static_cast<std::size_t>(n));
    }
    // The closing read may follow the awaited text, so the buffer decides, not the state of the
    // connection.
    return received.find(text, from) != std::string::npos;
}

bool RawClient::WaitForClose(std::chrono::milliseconds limit) {
    // The explicit length 11 keeps the leading NUL; without it the text would be empty and found
    // at once, before any read.
    WaitFor(std::string("\0never sent", 11), limit);
    return closed;
}

bool RawClient::NothingMoreYet() const {
    pollfd p{socket->Handle(), POLLIN, 0};
    // A closed connection also polls as readable, so this is false after the server's close.
    return ::poll(&p, 1, 0) == 0;
}

}  // namespace kelvara::test
