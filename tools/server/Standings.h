#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/server/ContestDatabase.h"

namespace kelvara::server {

// The minutes each rejected try costs once its task is solved.
inline constexpr std::int64_t kPenaltyMinutesPerRejection = 20;

struct TaskStanding {
    std::string task;
    bool solved = false;
    int rejected = 0;          // tries that count, before the first accepted one
    int judged = 0;            // judged solutions up to the first accepted one
    int pending = 0;           // solutions before it whose verdict is not shown yet
    std::int64_t minutes = 0;  // from the start to the accepted solution; 0 when unsolved
};

struct StandingsRow {
    int rank = 0;  // equal for teams equal on all three keys
    std::string team;
    int solved = 0;
    std::int64_t penalty = 0;         // minutes
    std::int64_t lastAcceptedAt = 0;  // ms since the Unix epoch; 0 with nothing solved
    std::vector<TaskStanding> tasks;  // in the order of `tasks` given
};

// Standings by the usual contest rules: more tasks solved first, then less penalty (for
// each solved task the minutes from the start to its first accepted solution, plus
// kPenaltyMinutesPerRejection for each rejected try before it; compilation errors do
// not count), then the earlier last accepted solution. Every team of `teams` has a row,
// those without a judged solution too; equal teams share a rank and stand by name.
std::vector<StandingsRow> ComputeStandings(
    const std::vector<ContestDatabase::TaskAttempts>& attempts,
    const std::vector<std::string>& teams, const std::vector<std::string>& tasks,
    std::int64_t contestStart);

// The same from what `database` holds judged by `now` (ms since the Unix epoch), the
// verdicts of solutions received from `hiddenFrom` on left pending (a freeze).
bool LoadStandings(ContestDatabase& database, const std::vector<std::string>& teams,
                   const std::vector<std::string>& tasks, std::int64_t contestStart,
                   std::int64_t now, std::vector<StandingsRow>& rows, std::string& error,
                   std::int64_t hiddenFrom = ContestDatabase::kNever);

}  // namespace kelvara::server
