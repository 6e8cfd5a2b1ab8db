#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "tools/server/ContestDatabase.h"

namespace kelvara::server {

// Each team's share of the server: at most `perMinute` solutions stored in any minute
// and `storedMegabytes` of source in all (0: no limit for either), so that no team can
// fill the disk. A solution takes its place before it is stored and gives it back when
// it could not be. Times are milliseconds since the Unix epoch, passed in. Thread-safe.
class SubmissionQuota {
  public:
    static constexpr std::int64_t kWindowMilliseconds = 60 * 1000;
    static constexpr std::int64_t kBytesPerMegabyte = 1024 * 1024;

    SubmissionQuota(int perMinute, int storedMegabytes);

    // What the database holds already: `usage` from ContestDatabase::Usage since a
    // minute before now.
    void Load(const std::map<std::string, ContestDatabase::TeamUsage>& usage);
    // Takes a place for `bytes` of `team` at `now`. False when a limit is met, with the
    // words for the team in `refusal` and for the log in `reason`.
    bool Take(const std::string& team, std::int64_t bytes, std::int64_t now, std::string& refusal,
              std::string& reason);
    // Gives back the place the last Take of `team` took at `now` for `bytes`.
    void GiveBack(const std::string& team, std::int64_t bytes, std::int64_t now);

  private:
    struct Team {
        std::int64_t storedBytes = 0;
        std::deque<std::int64_t> recent;  // receivedAt within the window, oldest first
    };

    const int perMinute;
    const std::int64_t maxBytes;
    std::mutex mutex;
    std::map<std::string, Team> teams;
};

}  // namespace kelvara::server
