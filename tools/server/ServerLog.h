#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <map>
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
//
// Lines about connections that have not logged in are rationed per client address
// (kStrangerBurst at once, then kStrangerLinesPerMinute), so that no stranger can fill
// the disk by connecting again and again: past the ration they are counted, the first
// one left out says so, and ReportLeftOut gives the count once the address has been
// quiet for kStrangerQuiet.
class ServerLog {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kStrangerBurst = 60;
    static constexpr int kStrangerLinesPerMinute = 60;
    static constexpr std::chrono::seconds kStrangerQuiet{10};
    // Beyond this many addresses, those with nothing to report are forgotten.
    static constexpr std::size_t kPruneAbove = 4096;

    // `out` is borrowed and must outlive the log; lines go there until OpenFile.
    explicit ServerLog(std::ostream& out) : out(out) {}
    ~ServerLog();
    ServerLog(const ServerLog&) = delete;
    ServerLog& operator=(const ServerLog&) = delete;

    // Appends every line from now on to `path` (created readable by its owner only).
    // False with a message when it cannot be opened.
    bool OpenFile(const std::string& path, std::string& error);
    // Opens the file of OpenFile again by its name, for a rotation that moved it away.
    // False with a message, the old file kept, when it cannot be opened.
    bool Reopen(std::string& error);

    void Write(const TeamConnection* connection, const std::string& text);
    void Write(const std::string& text) { Write(nullptr, text); }
    // Writes, for each address whose lines were left out and that has been quiet for
    // kStrangerQuiet by `now`, how many were.
    void ReportLeftOut(Clock::time_point now = Clock::now());
    // The time of day as each line begins with it: "HH:MM:SS".
    static std::string Stamp();
    // A moment with its date, as the operator reads it: "2026-12-17 12:00:05", local time.
    static std::string DateTime(std::time_t moment);

  private:
    struct Ration {
        double lines = kStrangerBurst;  // lines that may still be written
        Clock::time_point refilledAt;
        std::int64_t leftOut = 0;
        Clock::time_point lastLeftOut;
    };
    // Under `mutex`. False when a line about a stranger from `address` is to be left out.
    bool Allow(const std::string& address, Clock::time_point now);
    void Emit(const std::string& line);  // under `mutex`

    std::mutex mutex;
    std::ostream& out;
    std::string path;
    int fd = -1;
    std::map<std::string, Ration> rations;  // by client address
};

}  // namespace kelvara::server
