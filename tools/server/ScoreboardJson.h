#pragma once

#include <cstdint>
#include <string>

#include "tools/server/Scoreboard.h"

namespace kelvara::server {

// The board in the shape of the scoreboard of the CLICS Contest API that contest tools
// exchange: "time", "contest_time", "state" (started, frozen, ended, thawed, finalized,
// end_of_updates; null until they happen) and "rows" of rank, team_id, team_name,
// score {num_solved, total_time} and problems [{problem_id, num_judged, num_pending,
// solved, time}]. Times of penalty are whole minutes; "time" of a problem is only
// given once it is solved. "time" is null while the board shows nothing yet.
std::string ScoreboardJson(const Scoreboard& board);

// A moment (ms since the Unix epoch) as the API writes one: UTC, "2026-12-16T09:05:00.250+00:00".
std::string ApiTime(std::int64_t milliseconds);
// A span as the API writes one: "h:mm:ss.uuu", hours as many digits as they need.
std::string ApiRelativeTime(std::int64_t milliseconds);

}  // namespace kelvara::server
