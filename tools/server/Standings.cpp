/*
 * Turns per-team, per-task attempt summaries into ranked rows. LoadStandings fetches the summaries
 * from the database and hands them to ComputeStandings, which builds one row for each given team,
 * sorts the rows and then assigns ranks. Sorting and ranking share the same three keys, so they
 * cannot disagree about which teams are equal.
 */
#include "tools/server/Standings.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace kelvara::server {
namespace {

constexpr std::int64_t kMillisecondsPerMinute = 60 * 1000;

// The solved count is negated so that an ascending sort puts more solved tasks first. The team
// name is left out, because teams that differ only by name must share a rank.
auto Keys(const StandingsRow& row) {
    return std::make_tuple(-row.solved, row.penalty, row.lastAcceptedAt);
}

}  // namespace

std::vector<StandingsRow> ComputeStandings(
    const std::vector<ContestDatabase::TaskAttempts>& attempts,
    const std::vector<std::string>& teams, const std::vector<std::string>& tasks,
    std::int64_t contestStart) {
    // Holds pointers into `attempts`, which must stay unchanged while the map is in use. If a team
    // and task occur twice, the later entry wins.
    std::map<std::pair<std::string, std::string>, const ContestDatabase::TaskAttempts*> byKey;
    for (const auto& a : attempts) byKey[{a.team, a.task}] = &a;
    std::vector<StandingsRow> rows;
    for (const std::string& team : teams) {
        StandingsRow row;
        row.team = team;
        for (const std::string& task : tasks) {
            TaskStanding cell;
            cell.task = task;
            const auto found = byKey.find({team, task});
            if (found != byKey.end()) {
                const auto& a = *found->second;
                cell.solved = a.solved;
                cell.rejected = a.rejected;
                cell.judged = a.judged;
                cell.pending = a.pending;
                if (a.solved) {
                    // An acceptance before the start counts as minute 0, and part minutes are
                    // dropped: 119999 ms gives 1.
                    cell.minutes = std::max<std::int64_t>(0, a.acceptedAt - contestStart) /
                                   kMillisecondsPerMinute;
                    ++row.solved;
                    // Accepted in minute 50 after 2 rejections costs 50 + 2 * 20 = 90. Rejections
                    // on an unsolved task cost nothing.
                    row.penalty += cell.minutes + kPenaltyMinutesPerRejection * a.rejected;
                    row.lastAcceptedAt = std::max(row.lastAcceptedAt, a.acceptedAt);
                }
            }
            row.tasks.push_back(cell);
        }
        rows.push_back(std::move(row));
    }
    std::sort(rows.begin(), rows.end(), [](const StandingsRow& a, const StandingsRow& b) {
        return std::tuple_cat(Keys(a), std::tie(a.team)) <
               std::tuple_cat(Keys(b), std::tie(b.team));
    });
    // Needs the sorted order, since a row is compared only with the one before it. A tie uses up
    // the places it covers: two teams equal at the top get 1 and 1, and the next gets 3.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i].rank = i > 0 && Keys(rows[i]) == Keys(rows[i - 1]) ? rows[i - 1].rank
                                                                   : static_cast<int>(i) + 1;
    }
    return rows;
}

bool LoadStandings(ContestDatabase& database, const std::vector<std::string>& teams,
                   const std::vector<std::string>& tasks, std::int64_t contestStart,
                   std::int64_t now, std::vector<StandingsRow>& rows, std::string& error,
                   std::int64_t hiddenFrom) {
    // Read into a local, so `rows` keeps its old content when the database fails.
    std::vector<ContestDatabase::TaskAttempts> attempts;
    if (!database.Attempts(now, hiddenFrom, attempts, error)) return false;
    rows = ComputeStandings(attempts, teams, tasks, contestStart);
    return true;
}

}  // namespace kelvara::server
