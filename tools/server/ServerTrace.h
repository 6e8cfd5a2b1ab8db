#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "protocol/Message.h"

namespace kelvara::server {

class TeamConnection;

// The server's protocol trace (--trace FILE): every request and reply of connections
// that have logged in, one line per first line and header, "<" for requests and ">"
// for replies. Nothing of a stranger is written, bodies appear as their length, the
// code word as a mask, control characters as "\xHH". The file stops at a size limit,
// with one last line that says so. Any thread may write; lines never interleave.
class ServerTrace {
  public:
    // A contest's worth of traffic of logged-in teams, bounded so that no client can
    // fill the disk.
    static constexpr std::int64_t kDefaultLimitBytes = 64 * 1024 * 1024;

    explicit ServerTrace(std::int64_t limitBytes = kDefaultLimitBytes) : limit(limitBytes) {}
    ~ServerTrace();
    ServerTrace(const ServerTrace&) = delete;
    ServerTrace& operator=(const ServerTrace&) = delete;

    // Opens `path` for appending, creating it readable by its owner only. False with a
    // message when it cannot.
    bool Open(const std::string& path, std::string& error);
    // Traces `message` (a request received, or a reply about to go out) when
    // `connection` has logged in.
    void Write(const TeamConnection& connection, const Message& message, TextForm form);

  private:
    const std::int64_t limit;
    std::mutex mutex;
    std::FILE* file = nullptr;
    std::string path;
    std::int64_t written = 0;
    bool full = false;
};

}  // namespace kelvara::server
