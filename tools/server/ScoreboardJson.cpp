/*
 * Serialises a loaded Scoreboard to one JSON string and supplies the two time formats it needs.
 * ScoreboardJson builds the rows first, one problem object per task cell, then moves them into the
 * document beside the contest's state. Moments pass through MomentOrNull, so the board's 0 becomes
 * null instead of a date in 1970. The ordered JSON type writes the keys in the order they are
 * listed here.
 */
#include "tools/server/ScoreboardJson.h"

#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

namespace kelvara::server {
namespace {

using Json = nlohmann::ordered_json;

Json MomentOrNull(std::int64_t milliseconds) {
    return milliseconds == 0 ? Json(nullptr) : Json(ApiTime(milliseconds));
}

}  // namespace

std::string ApiTime(std::int64_t milliseconds) {
    const std::time_t seconds = static_cast<std::time_t>(milliseconds / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d+00:00", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(milliseconds % 1000));
    return text;
}

std::string ApiRelativeTime(std::int64_t milliseconds) {
    const bool negative = milliseconds < 0;
    // The sign is taken off first so that the divisions and remainders below work on a
    // non-negative number: -90,500 gives "-0:01:30.500" and 3,725,042 gives "1:02:05.042".
    const std::int64_t m = negative ? -milliseconds : milliseconds;
    char text[64];
    std::snprintf(text, sizeof text, "%s%lld:%02d:%02d.%03d", negative ? "-" : "",
                  static_cast<long long>(m / 3'600'000), static_cast<int>(m / 60'000 % 60),
                  static_cast<int>(m / 1000 % 60), static_cast<int>(m % 1000));
    return text;
}

std::string ScoreboardJson(const Scoreboard& board) {
    Json rows = Json::array();
    for (const StandingsRow& row : board.rows) {
        Json problems = Json::array();
        for (const TaskStanding& cell : row.tasks) {
            Json problem = {{"problem_id", cell.task},
                            {"num_judged", cell.judged},
                            {"num_pending", cell.pending},
                            {"solved", cell.solved}};
            if (cell.solved) problem["time"] = cell.minutes;
            problems.push_back(std::move(problem));
        }
        rows.push_back({{"rank", row.rank},
                        {"team_id", row.team},
                        {"team_name", row.team},
                        {"score", {{"num_solved", row.solved}, {"total_time", row.penalty}}},
                        {"problems", std::move(problems)}});
    }
    // `contest_time` is measured from contestStart, which LoadScoreboard fills even before the
    // start, and not from `started`, which is 0 until then.
    const Json document = {
        {"time", MomentOrNull(board.time)},
        {"contest_time",
         board.time == 0 ? Json(nullptr) : Json(ApiRelativeTime(board.time - board.contestStart))},
        {"state",
         {{"started", MomentOrNull(board.started)},
          {"frozen", MomentOrNull(board.frozen)},
          {"ended", MomentOrNull(board.ended)},
          {"thawed", MomentOrNull(board.thawed)},
          {"finalized", nullptr},
          {"end_of_updates", nullptr}}},
        {"rows", std::move(rows)}};
    // With its default settings dump() throws on a string that is not valid UTF-8, so team names
    // and task ids have to be UTF-8 by the time they get here.
    return document.dump();
}

}  // namespace kelvara::server
