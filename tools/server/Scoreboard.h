#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/server/ContestConfig.h"
#include "tools/server/ContestDatabase.h"
#include "tools/server/Standings.h"

namespace kelvara::server {

// The contest's moments, in ms since the Unix epoch. `freeze` equals `end` when the
// standings never freeze.
struct ContestTimes {
    std::int64_t start = 0;
    std::int64_t freeze = 0;
    std::int64_t end = 0;
};

ContestTimes TimesOf(const ContestConfig& config, std::int64_t start);

// The standings as the public sees them at one moment. Every moment is in ms since the
// Unix epoch; 0 stands for "not yet".
struct Scoreboard {
    std::int64_t time = 0;  // the newest event the board shows (a solution, a verdict, a
                            // phase): the same board always carries the same time
    std::int64_t contestStart = 0;
    std::int64_t started = 0;
    std::int64_t frozen = 0;
    std::int64_t thawed = 0;  // a frozen board thaws when the contest ends
    std::int64_t ended = 0;
    std::vector<StandingsRow> rows;
    // The first moment after which this board may be out of date even with no new
    // solution (a verdict falls due, a phase begins); 0: never.
    std::int64_t changesAt = 0;
};

// Builds the board of `config`'s teams and tasks from `database` as of `now`. During a
// freeze the verdicts of solutions received from its start on show as pending, for
// every team alike: the board is public and does not know its reader.
bool LoadScoreboard(ContestDatabase& database, const ContestConfig& config,
                    const ContestTimes& times, std::int64_t now, Scoreboard& board,
                    std::string& error);

}  // namespace kelvara::server
