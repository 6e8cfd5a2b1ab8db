#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "tools/server/ContestConfig.h"
#include "tools/server/ContestDatabase.h"
#include "tools/server/Scoreboard.h"

namespace kelvara::server {

// The standings' pages as last built, each with an entity tag made from its bytes, so
// that a poll that finds nothing changed costs a lock and a comparison and reads no
// database. A board is built again only when a solution has been stored since
// (ContestDatabase::Revision) or a moment has come that changes it (a verdict falling
// due, the start, the freeze, the end), and then at most once in kRebuildInterval
// however many ask: under a contest's load something changes all the time, and the
// standings may lag that much behind it. Thread-safe.
class StandingsCache {
  public:
    enum class Format { Json, Html };
    struct Page {
        std::string body;
        std::string etag;  // quoted, as the header carries it
    };

    static constexpr std::int64_t kRebuildInterval = 1000;  // ms

    // Both are borrowed and must outlive the cache.
    StandingsCache(ContestDatabase& database, const ContestConfig& config);
    StandingsCache(const StandingsCache&) = delete;
    StandingsCache& operator=(const StandingsCache&) = delete;

    // The contest's start (ms since the Unix epoch), once the server knows it.
    void SetContestStart(std::int64_t start);
    // The page as of `now` (ms since the Unix epoch). Null, with `error`, when the
    // database cannot be read or the contest's start is not known yet.
    std::shared_ptr<const Page> Get(Format format, std::int64_t now, std::string& error);

  private:
    bool Fresh(std::int64_t now) const;

    ContestDatabase& database;
    const ContestConfig& config;
    std::mutex mutex;
    ContestTimes times;
    bool started = false;  // SetContestStart was called
    bool built = false;
    std::uint64_t builtRevision = 0;
    std::int64_t builtAt = 0;  // the `now` it was built for
    Scoreboard board;
    std::array<std::shared_ptr<const Page>, 2> pages;  // by Format; null until asked for
};

}  // namespace kelvara::server
