#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "net/ClientSocket.h"

namespace kelvara::test {

// A "TASK" request as a client writes it: `source` as its Base64 body with the NUL, the
// task's number as both its Task and Task-Id.
std::string TaskRequest(const std::string& task, const std::string& compiler,
                        const std::string& source);

// A contestant speaking raw bytes to a server over loopback TCP. `from` picks the
// client's own address (any of 127.0.0.0/8), so one machine plays several addresses, and
// `to` the server's (a server listening on 0.0.0.0 is reached on any of them).
class RawClient {
  public:
    explicit RawClient(std::uint16_t port, const char* from = "127.0.0.1",
                       const char* to = "127.0.0.1");

    bool Connected() const { return connected; }
    // Sends all of `bytes`; byte by byte, each byte goes out on its own.
    void Send(const std::string& bytes, bool byteByByte = false);
    // Reads until everything received so far (from byte `from` on) contains `text`; true
    // when it does.
    bool WaitFor(const std::string& text,
                 std::chrono::milliseconds limit = std::chrono::seconds(10), std::size_t from = 0);
    // Reads until the server closes the connection; true when it did within `limit`.
    bool WaitForClose(std::chrono::milliseconds limit = std::chrono::seconds(10));
    // True when nothing has arrived beyond Received().
    bool NothingMoreYet() const;
    // True once the server has closed the connection (or it failed).
    bool Closed() const { return closed; }
    const std::string& Received() const { return received; }
    int Handle() const { return socket->Handle(); }

  private:
    std::unique_ptr<ClientSocket> socket;
    bool connected = false;
    bool closed = false;
    std::string received;
};

}  // namespace kelvara::test
