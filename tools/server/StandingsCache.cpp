#include "tools/server/StandingsCache.h"

#include "tools/server/ScoreboardJson.h"
#include "tools/server/ScoreboardPage.h"

namespace kelvara::server {
namespace {

// Half of a SHA-256 of the body, in hex: no two boards of one contest share a tag, and
// one server's tags stay right after a restart, unlike a counter's.
constexpr std::size_t kTagDigits = 32;

std::string TagOf(const std::string& body) {
    return "\"" + Sha256Hex(body).substr(0, kTagDigits) + "\"";
}

}  // namespace

StandingsCache::StandingsCache(ContestDatabase& database, const ContestConfig& config)
    : database(database), config(config) {}

void StandingsCache::SetContestStart(std::int64_t start) {
    std::lock_guard<std::mutex> lock(mutex);
    times = TimesOf(config, start);
    started = true;
    built = false;
}

bool StandingsCache::Fresh(std::int64_t now) const {
    if (!built) return false;
    if (now >= builtAt && now < builtAt + kRebuildInterval) return true;
    return builtRevision == database.Revision() && (board.changesAt == 0 || now < board.changesAt);
}

std::shared_ptr<const StandingsCache::Page> StandingsCache::Get(Format format, std::int64_t now,
                                                                std::string& error) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!started) {
        error = "the contest's start is not known yet";
        return nullptr;
    }
    if (!Fresh(now)) {
        // Read before the board: a solution stored meanwhile makes the next call build again.
        const std::uint64_t revision = database.Revision();
        Scoreboard fresh;
        if (!LoadScoreboard(database, config, times, now, fresh, error)) return nullptr;
        board = std::move(fresh);
        builtRevision = revision;
        builtAt = now;
        built = true;
        pages = {};
    }
    auto& page = pages[static_cast<std::size_t>(format)];
    if (!page) {
        auto made = std::make_shared<Page>();
        made->body = format == Format::Json ? ScoreboardJson(board) : ScoreboardPage(board, config);
        made->etag = TagOf(made->body);
        page = std::move(made);
    }
    return page;
}

}  // namespace kelvara::server
