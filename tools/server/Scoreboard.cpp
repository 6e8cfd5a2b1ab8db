/*
 * Works out when a contest starts, freezes and ends, and turns the database into the standings the
 * public may see at a given moment. TimesOf derives those moments from the configuration;
 * LoadScoreboard compares them with `now` to decide which verdicts stay hidden, which phases have
 * begun and when the board next needs building. When a read fails it returns false before the
 * phase fields are set.
 */
#include "tools/server/Scoreboard.h"

#include <algorithm>
#include <initializer_list>

namespace kelvara::server {
namespace {

constexpr std::int64_t kMillisecondsPerMinute = 60 * 1000;
constexpr std::int64_t kMillisecondsPerSecond = 1000;

}  // namespace

ContestTimes TimesOf(const ContestConfig& config, std::int64_t start) {
    ContestTimes times;
    times.start = start;
    times.end = start + config.lengthSeconds * kMillisecondsPerSecond;
    // Clamped so that a freeze longer than the contest begins at its start. With 18000 s and 60
    // minutes it falls 14,400,000 ms after the start; with 0 minutes it equals the end, which
    // LoadScoreboard takes as no freeze.
    times.freeze = std::max(start, times.end - config.freezeMinutes * kMillisecondsPerMinute);
    return times;
}

bool LoadScoreboard(ContestDatabase& database, const ContestConfig& config,
                    const ContestTimes& times, std::int64_t now, Scoreboard& board,
                    std::string& error) {
    const bool freezes = times.freeze < times.end;
    const bool frozenNow = freezes && now >= times.freeze && now < times.end;
    const std::int64_t hiddenFrom = frozenNow ? times.freeze : ContestDatabase::kNever;

    std::vector<std::string> teams, tasks;
    for (const TeamEntry& team : config.teams) teams.push_back(team.name);
    for (const TaskEntry& task : config.tasks) tasks.push_back(task.id);
    ContestDatabase::Activity activity;
    if (!LoadStandings(database, teams, tasks, times.start, now, board.rows, error, hiddenFrom) ||
        !database.ReadActivity(now, hiddenFrom, activity, error)) {
        return false;
    }

    board.contestStart = times.start;
    board.started = now >= times.start ? times.start : 0;
    board.frozen = freezes && now >= times.freeze ? times.freeze : 0;
    board.ended = now >= times.end ? times.end : 0;
    board.thawed = board.frozen != 0 && board.ended != 0 ? times.end : 0;
    board.time = std::max({board.started, board.frozen, board.ended, activity.lastReceivedAt,
                           activity.lastShownDueAt});

    // Keeps the earliest moment still ahead of `now`; the 0 of a contest without a freeze drops
    // out as already past.
    board.changesAt = 0;
    for (const std::int64_t moment :
         {activity.nextDueAt, times.start, freezes ? times.freeze : 0, times.end}) {
        if (moment > now && (board.changesAt == 0 || moment < board.changesAt))
            board.changesAt = moment;
    }
    return true;
}

}  // namespace kelvara::server
