/*
 * Checks how stored solutions become standings, and how these are served as JSON and as an HTML
 * page. The tests fill a temporary database through `Store`, build a `Scoreboard` from it with
 * `LoadScoreboard`, and compare the rendered text or the board's own fields with expected values.
 * Moments are passed in as milliseconds counted from `kStart`, so freezes, ends and cache
 * intervals are reached without waiting. A table of cases covers the JSON standings, and separate
 * tests cover the contest's moments, the next change, the page and the cache, which needs its
 * contest start set before it gives out a board.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "tools/server/ContestDatabase.h"
#include "tools/server/Scoreboard.h"
#include "tools/server/ScoreboardJson.h"
#include "tools/server/ScoreboardPage.h"
#include "tools/server/StandingsCache.h"

namespace kelvara::server {
namespace {

using Json = nlohmann::json;

// Milliseconds since the Unix epoch. The start falls on a full hour, so expected times are easy to
// derive: minute 245 is 12:05 and minute 300 is 13:00.
constexpr std::int64_t kStart = 1'800'000'000'000;  // 2027-01-15T08:00:00Z
constexpr std::int64_t kMinute = 60'000;
constexpr int kLengthMinutes = 300;

// `Store` relies on the order of these values: results from 2 up get a failing test number, the
// two below get none.
constexpr int kOk = 0, kCompilationError = 1, kWrongAnswer = 6;

// One submission, timed relative to the contest start; `Store` turns it into a database row with
// absolute times.
struct Solution {
    const char* team;
    const char* task;
    std::int64_t at;  // minutes after the start
    int result;
    // Added to `at`, not to the start: `{"b", "2", 99, kOk, 5}` is received at minute 99 and
    // judged at minute 104, so a board at minute 100 still counts it as pending.
    std::int64_t dueIn;  // minutes from receipt until the verdict falls due
};

// Rows are compared by position, so their order in a case is part of what is checked, also among
// teams that share a rank.
struct ExpectedRow {
    const char* team;
    int rank;
    int solved;
    // Minutes of the accepted solutions plus penalties, as in 10 + 20 = 30 for one rejected try
    // before an acceptance at minute 10.
    int totalTime;
    // Per task, "judged/pending/time" with "-" for the time of an unsolved one.
    const char* problems;
};

struct BoardCase {
    const char* name;
    int freezeMinutes;
    std::int64_t now;  // minutes after the start
    std::vector<Solution> solutions;
    // Which state moments are set: started, frozen, ended, thawed.
    std::vector<bool> state;
    // The moment of the last visible change, not of the request. With solutions received at minute
    // 7 and judged at 8, a board asked for at minute 100 says 08:08; in the freeze at minute 250
    // it says 12:05, when the last solution came in, as its verdict at 246 is hidden.
    const char* time;  // "time" of the board, or null
    std::vector<ExpectedRow> rows;
};

// One solution before a freeze 60 minutes before the end (at minute 240), two after it.
const std::vector<Solution> kAroundTheFreeze = {
    {"a", "1", 230, kOk, 1}, {"b", "1", 245, kOk, 1}, {"b", "2", 241, kWrongAnswer, 1}};

// Each case is a whole contest with its expected board. In the penalty case team a has four
// solutions but "3/0/10": the one sent at minute 12, after the acceptance, no longer counts. The
// compilation error is among the three judged yet adds no time, so the total is 10 + 20 = 30. In
// the freeze cases a verdict is hidden by when its solution was sent: the one from minute 230
// stays visible, those from 241 and 245 wait for the thaw.
const std::vector<BoardCase> kCases = {
    {"before the start nothing has happened and everyone ties",
     0,
     -1,
     {},
     {false, false, false, false},
     nullptr,
     {{"a", 1, 0, 0, "0/0/- 0/0/-"}, {"b", 1, 0, 0, "0/0/- 0/0/-"}, {"c", 1, 0, 0, "0/0/- 0/0/-"}}},
    {"teams equal on every key share a rank, and the next rank skips",
     0,
     100,
     {{"c", "1", 7, kOk, 1}, {"a", "1", 7, kOk, 1}},
     {true, false, false, false},
     "2027-01-15T08:08:00.000+00:00",
     {{"a", 1, 1, 7, "1/0/7 0/0/-"}, {"c", 1, 1, 7, "1/0/7 0/0/-"}, {"b", 3, 0, 0, "0/0/- 0/0/-"}}},
    {"rejected tries cost 20 minutes, compilation errors are judged but free",
     0,
     100,
     {{"a", "1", 1, kWrongAnswer, 1},
      {"a", "1", 2, kCompilationError, 1},
      {"a", "1", 10, kOk, 1},
      {"a", "1", 12, kWrongAnswer, 1},
      {"b", "2", 5, kWrongAnswer, 1},
      {"b", "2", 99, kOk, 5}},
     {true, false, false, false},
     "2027-01-15T09:39:00.000+00:00",
     {{"a", 1, 1, 30, "3/0/10 0/0/-"},
      {"b", 2, 0, 0, "0/0/- 1/1/-"},
      {"c", 2, 0, 0, "0/0/- 0/0/-"}}},
    {"during the freeze, results of solutions sent after it show as pending",
     60,
     250,
     kAroundTheFreeze,
     {true, true, false, false},
     "2027-01-15T12:05:00.000+00:00",
     {{"a", 1, 1, 230, "1/0/230 0/0/-"},
      {"b", 2, 0, 0, "0/1/- 0/1/-"},
      {"c", 2, 0, 0, "0/0/- 0/0/-"}}},
    {"at the end the frozen board thaws",
     60,
     301,
     kAroundTheFreeze,
     {true, true, true, true},
     "2027-01-15T13:00:00.000+00:00",
     {{"a", 1, 1, 230, "1/0/230 0/0/-"},
      {"b", 2, 1, 245, "1/0/245 1/0/-"},
      {"c", 3, 0, 0, "0/0/- 0/0/-"}}},
};

// Checks the document's shape as the contest API gives it; fails the test otherwise.
void CheckShape(const Json& board) {
    // A failed ASSERT leaves only this function; the calling test is marked as failed but goes on.
    ASSERT_TRUE(board.is_object());
    for (const char* key : {"time", "contest_time"}) {
        // Must come before the lookup: `operator[]` on a const Json object has undefined behaviour
        // for an absent key.
        ASSERT_TRUE(board.contains(key)) << key;
        EXPECT_TRUE(board[key].is_string() || board[key].is_null()) << key;
    }
    ASSERT_TRUE(board["state"].is_object());
    for (const char* key :
         {"started", "frozen", "ended", "thawed", "finalized", "end_of_updates"}) {
        ASSERT_TRUE(board["state"].contains(key)) << key;
        EXPECT_TRUE(board["state"][key].is_string() || board["state"][key].is_null()) << key;
    }
    ASSERT_TRUE(board["rows"].is_array());
    for (const Json& row : board["rows"]) {
        EXPECT_TRUE(row["rank"].is_number_integer());
        EXPECT_TRUE(row["team_id"].is_string());
        EXPECT_TRUE(row["team_name"].is_string());
        EXPECT_TRUE(row["score"]["num_solved"].is_number_integer());
        EXPECT_TRUE(row["score"]["total_time"].is_number_integer());
        ASSERT_TRUE(row["problems"].is_array());
        for (const Json& problem : row["problems"]) {
            EXPECT_TRUE(problem["problem_id"].is_string());
            EXPECT_TRUE(problem["num_judged"].is_number_integer());
            EXPECT_TRUE(problem["num_pending"].is_number_integer());
            EXPECT_TRUE(problem["solved"].is_boolean());
            // The time is present exactly when the task is solved; `Problems` depends on this when
            // it reads "time".
            EXPECT_EQ(problem.contains("time"), problem["solved"].get<bool>());
        }
    }
}

// Folds a row's cells into the notation of `ExpectedRow::problems`, so one string comparison
// covers all tasks and their order, as in "3/0/10 0/0/-".
std::string Problems(const Json& row) {
    std::string text;
    for (const Json& problem : row["problems"]) {
        if (!text.empty()) text += ' ';
        text += std::to_string(problem["num_judged"].get<int>()) + "/" +
                std::to_string(problem["num_pending"].get<int>()) + "/" +
                (problem["solved"].get<bool>() ? std::to_string(problem["time"].get<int>())
                                               : std::string("-"));
    }
    return text;
}

// The teams are listed here and not derived from solutions, which is why a team that sent nothing
// still has a row. The second task's name holds markup and quotes for the page's escaping test.
ContestConfig Contest(int freezeMinutes) {
    ContestConfig config;
    config.lengthSeconds = kLengthMinutes * 60;
    config.freezeMinutes = freezeMinutes;
    config.teams = {{"a", {}}, {"b", {}}, {"c", {}}};
    config.tasks = {{"1", "Сумма", 0, ""}, {"2", "<b>Two</b> & \"more\"", 0, ""}};
    return config;
}

// Returns void because gtest's ASSERT macros need that; the first failed insertion ends the loop.
void Store(ContestDatabase& database, const std::vector<Solution>& solutions) {
    for (const Solution& s : solutions) {
        ContestDatabase::Submission stored;
        stored.team = s.team;
        stored.task = s.task;
        stored.compiler = "gcc";
        stored.receivedAt = kStart + s.at * kMinute;
        stored.dueAt = stored.receivedAt + s.dueIn * kMinute;
        stored.result = s.result;
        stored.testNumber = s.result >= 2 ? "1" : "";
        std::string error;
        ASSERT_TRUE(database.Add(stored, "source", error)) << error;
    }
}

TEST(Scoreboard, TheJsonOfEachContestHasTheApiShapeAndItsStandings) {
    for (const BoardCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // A fresh directory and database for each case keep solutions from leaking into the next
        // one.
        test::TempDir dir;
        ContestDatabase database(dir.File("contest.db"));
        std::string error;
        ASSERT_TRUE(database.Open(ContestDatabase::Mode::Serve, error)) << error;
        Store(database, c.solutions);
        const ContestConfig config = Contest(c.freezeMinutes);
        Scoreboard board;
        ASSERT_TRUE(LoadScoreboard(database, config, TimesOf(config, kStart),
                                   kStart + c.now * kMinute, board, error))
            << error;
        const Json json = Json::parse(ScoreboardJson(board));
        CheckShape(json);

        const char* moments[] = {"started", "frozen", "ended", "thawed"};
        // The order of `moments` must match that of `BoardCase::state`.
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(!json["state"][moments[i]].is_null(), c.state[i]) << moments[i];
        }
        if (c.time == nullptr) {
            EXPECT_TRUE(json["time"].is_null());
        } else {
            EXPECT_EQ(json["time"], c.time);
        }
        // Asserted, not expected, since the loop below indexes the JSON rows by the expected
        // count.
        ASSERT_EQ(json["rows"].size(), c.rows.size());
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            SCOPED_TRACE("row " + std::to_string(i + 1));
            const Json& row = json["rows"][i];
            EXPECT_EQ(row["team_id"], c.rows[i].team);
            EXPECT_EQ(row["rank"], c.rows[i].rank);
            EXPECT_EQ(row["score"]["num_solved"], c.rows[i].solved);
            EXPECT_EQ(row["score"]["total_time"], c.rows[i].totalTime);
            EXPECT_EQ(Problems(row), c.rows[i].problems);
        }
    }
}

TEST(Scoreboard, StateMomentsAreTheContestsOwn) {
    const ContestConfig config = Contest(60);
    const ContestTimes times = TimesOf(config, kStart);
    EXPECT_EQ(ApiTime(times.start), "2027-01-15T08:00:00.000+00:00");
    EXPECT_EQ(ApiTime(times.freeze), "2027-01-15T12:00:00.000+00:00");
    EXPECT_EQ(ApiTime(times.end), "2027-01-15T13:00:00.000+00:00");
    EXPECT_EQ(ApiRelativeTime(4 * 3'600'000 + 13 * 60'000 + 7'832), "4:13:07.832");
    EXPECT_EQ(ApiRelativeTime(-1500), "-0:00:01.500");
    // A freeze longer than the contest freezes it from the start, not before.
    ContestConfig whole = Contest(1000);
    // The end minus 1000 minutes would lie 700 minutes before the start, so the freeze is clamped
    // to the start.
    EXPECT_EQ(TimesOf(whole, kStart).freeze, kStart);
}

TEST(Scoreboard, ABoardSaysWhenItNextChangesWithoutANewSolution) {
    test::TempDir dir;
    ContestDatabase database(dir.File("contest.db"));
    std::string error;
    ASSERT_TRUE(database.Open(ContestDatabase::Mode::Serve, error)) << error;
    Store(database, {{"a", "1", 10, kOk, 3}});
    const ContestConfig config = Contest(60);
    const ContestTimes times = TimesOf(config, kStart);
    struct Moment {
        std::int64_t now;      // minutes after the start
        std::int64_t changes;  // minutes after the start; -1: never
    };
    // The solution is received at minute 10 and judged at 13. At minute 11 the verdict is next; at
    // 13 it already counts, so the freeze at 240 follows, then the end at 300. At 300 nothing is
    // left: a change due right now is not reported as the next one.
    for (const Moment m :
         {Moment{-5, 0}, Moment{11, 13}, Moment{13, 240}, Moment{250, 300}, Moment{300, -1}}) {
        SCOPED_TRACE(m.now);
        Scoreboard board;
        ASSERT_TRUE(
            LoadScoreboard(database, config, times, kStart + m.now * kMinute, board, error));
        // The board marks "never" with 0, while the table uses -1 because 0 there means the start
        // itself.
        EXPECT_EQ(board.changesAt, m.changes < 0 ? 0 : kStart + m.changes * kMinute);
    }
}

TEST(Scoreboard, ThePageEscapesTheContestFileAndColoursEachCell) {
    test::TempDir dir;
    ContestDatabase database(dir.File("contest.db"));
    std::string error;
    ASSERT_TRUE(database.Open(ContestDatabase::Mode::Serve, error)) << error;
    // One solution for each cell colour at minute 20: accepted, rejected, and one whose verdict is
    // due only at minute 512 and so is pending.
    Store(database,
          {{"a", "1", 10, kOk, 1}, {"b", "1", 11, kWrongAnswer, 1}, {"c", "2", 12, kOk, 500}});
    const ContestConfig config = Contest(0);
    Scoreboard board;
    ASSERT_TRUE(LoadScoreboard(database, config, TimesOf(config, kStart), kStart + 20 * kMinute,
                               board, error));
    const std::string page = ScoreboardPage(board, config);
    // The name stands inside a quoted attribute, so its quotes must be escaped as well as its
    // angle brackets and ampersand.
    EXPECT_NE(page.find("title=\"&lt;b&gt;Two&lt;/b&gt; &amp; &quot;more&quot;\""),
              std::string::npos);
    EXPECT_EQ(page.find("<b>Two</b>"), std::string::npos);
    EXPECT_NE(page.find("<meta http-equiv=\"refresh\" content=\"10\">"), std::string::npos);
    EXPECT_NE(page.find("<td class=\"solved\">+<small>10</small></td>"), std::string::npos);
    EXPECT_NE(page.find("<td class=\"rejected\">-1</td>"), std::string::npos);
    EXPECT_NE(page.find("<td class=\"pending\">?1</td>"), std::string::npos);
}

// However many ask and however much changes, a board is built at most once in
// kRebuildInterval; after that, a change shows at the next request.
TEST(StandingsCache, ABoardIsBuiltAtMostOnceASecond) {
    test::TempDir dir;
    ContestDatabase database(dir.File("contest.db"));
    std::string error;
    ASSERT_TRUE(database.Open(ContestDatabase::Mode::Serve, error)) << error;
    const ContestConfig config = Contest(0);
    StandingsCache cache(database, config);
    EXPECT_EQ(cache.Get(StandingsCache::Format::Json, kStart, error), nullptr)
        << "no board before the start is known";
    cache.SetContestStart(kStart);
    const std::int64_t first = kStart + 20 * kMinute;
    // Reads the top row, which is enough here: team a is the only one to solve anything and so
    // leads once its solution shows. Gives -1 when there is no board, which no expected value
    // matches.
    const auto solvedBy = [&](std::int64_t now) {
        const auto page = cache.Get(StandingsCache::Format::Json, now, error);
        if (!page) return -1;
        return Json::parse(page->body)["rows"][0]["score"]["num_solved"].get<int>();
    };
    // This first request builds the board and so starts the interval; it has to come before
    // `Store`, or the solution would already be in it.
    ASSERT_EQ(solvedBy(first), 0) << error;
    // Received and judged long before `first`: only a new build shows it.
    Store(database, {{"a", "1", 10, kOk, 1}});
    struct Ask {
        std::int64_t after;  // ms after the first build
        int solved;
    };
    // Checks both sides of the boundary: one millisecond short of the interval the old board is
    // still given out, at exactly the interval a new one is built.
    for (const Ask ask : {Ask{1, 0}, Ask{StandingsCache::kRebuildInterval - 1, 0},
                          Ask{StandingsCache::kRebuildInterval, 1}}) {
        SCOPED_TRACE(ask.after);
        EXPECT_EQ(solvedBy(first + ask.after), ask.solved);
    }
}

}  // namespace
}  // namespace kelvara::server
