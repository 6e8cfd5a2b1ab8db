#pragma once

#include <mutex>
#include <ostream>
#include <string>

namespace kelvara::server {

class TeamConnection;

// The server's log: one line per call, stamped with the time of day and, when given,
// the connection it concerns. Any thread may write; lines never interleave. Nothing a
// client sent goes in unless the caller has checked it (a table's command, an id) or cut
// it short; whatever goes in, every control character is written as "\xHH", so that no
// client can start a line of its own or send a terminal escape to the operator.
class ServerLog {
  public:
    // `out` is borrowed and must outlive the log.
    explicit ServerLog(std::ostream& out) : out(out) {}

    void Write(const TeamConnection* connection, const std::string& text);
    void Write(const std::string& text) { Write(nullptr, text); }
    // The time of day as each line begins with it: "HH:MM:SS".
    static std::string Stamp();

  private:
    std::mutex mutex;
    std::ostream& out;
};

}  // namespace kelvara::server
