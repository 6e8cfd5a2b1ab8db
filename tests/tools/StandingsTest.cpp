#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TempDir.h"
#include "tools/server/ContestDatabase.h"
#include "tools/server/Standings.h"

namespace kelvara::server {
namespace {

constexpr std::int64_t kStart = 1'800'000'000'000;  // ms since the Unix epoch
constexpr std::int64_t kMinute = 60'000;
constexpr std::int64_t kNow = kStart + 300 * kMinute;  // when the standings are asked for

constexpr int kOk = 0, kCompilationError = 1, kWrongAnswer = 6, kTimeLimit = 2;

struct Solution {
    const char* team;
    const char* task;
    std::int64_t at;  // ms after the start
    int result;
    bool judged;
};

struct Expected {
    const char* team;
    int rank;
    int solved;
    std::int64_t penalty;
};

struct StandingsCase {
    const char* name;
    std::vector<Solution> solutions;  // in the order received
    std::vector<Expected> rows;       // in standing order
};

const std::vector<StandingsCase> kCases = {
    {"nobody has solved anything: all equal, by name",
     {{"b", "1", 5 * kMinute, kWrongAnswer, true}},
     {{"a", 1, 0, 0}, {"b", 1, 0, 0}, {"c", 1, 0, 0}}},
    {"minutes are whole minutes from the start, rounded down",
     {{"a", "1", 59'999, kOk, true}, {"b", "1", 61 * kMinute - 1, kOk, true}},
     {{"a", 1, 1, 0}, {"b", 2, 1, 60}, {"c", 3, 0, 0}}},
    {"each rejected try before the first OK costs 20 minutes; tries after it cost nothing",
     {{"a", "1", 1 * kMinute, kWrongAnswer, true},
      {"a", "1", 2 * kMinute, kTimeLimit, true},
      {"a", "1", 10 * kMinute, kOk, true},
      {"a", "1", 11 * kMinute, kWrongAnswer, true},
      {"b", "1", 45 * kMinute, kOk, true}},
     {{"b", 1, 1, 45}, {"a", 2, 1, 50}, {"c", 3, 0, 0}}},
    {"compilation errors are not tries",
     {{"a", "1", 1 * kMinute, kCompilationError, true},
      {"a", "1", 3 * kMinute, kCompilationError, true},
      {"a", "1", 4 * kMinute, kOk, true}},
     {{"a", 1, 1, 4}, {"b", 2, 0, 0}, {"c", 2, 0, 0}}},
    {"tries on an unsolved task cost nothing",
     {{"a", "1", 1 * kMinute, kWrongAnswer, true},
      {"a", "2", 2 * kMinute, kWrongAnswer, true},
      {"a", "2", 3 * kMinute, kOk, true}},
     {{"a", 1, 1, 23}, {"b", 2, 0, 0}, {"c", 2, 0, 0}}},
    {"more solved wins over less penalty",
     {{"a", "1", 100 * kMinute, kOk, true},
      {"a", "2", 200 * kMinute, kOk, true},
      {"b", "1", 1 * kMinute, kOk, true}},
     {{"a", 1, 2, 300}, {"b", 2, 1, 1}, {"c", 3, 0, 0}}},
    {"equal penalty: the earlier last OK wins",
     {{"a", "1", 10 * kMinute, kOk, true},
      {"a", "2", 30 * kMinute, kOk, true},
      {"b", "1", 20 * kMinute, kOk, true},
      {"b", "2", 20 * kMinute, kOk, true}},
     {{"b", 1, 2, 40}, {"a", 2, 2, 40}, {"c", 3, 0, 0}}},
    {"equal on all three keys: one rank, by name",
     {{"c", "1", 7 * kMinute, kOk, true}, {"a", "1", 7 * kMinute, kOk, true}},
     {{"a", 1, 1, 7}, {"c", 1, 1, 7}, {"b", 3, 0, 0}}},
    {"only the first OK counts; a second OK changes nothing",
     {{"a", "1", 5 * kMinute, kOk, true}, {"a", "1", 6 * kMinute, kOk, true}},
     {{"a", 1, 1, 5}, {"b", 2, 0, 0}, {"c", 2, 0, 0}}},
    {"solutions not yet judged count for nothing",
     {{"a", "1", 5 * kMinute, kOk, false},
      {"b", "1", 6 * kMinute, kWrongAnswer, false},
      {"b", "1", 7 * kMinute, kOk, true}},
     {{"b", 1, 1, 7}, {"a", 2, 0, 0}, {"c", 2, 0, 0}}},
};

TEST(Standings, FromTheDatabaseByTheUsualRules) {
    for (const StandingsCase& c : kCases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        ContestDatabase database(dir.File("contest.db"));
        std::string error;
        ASSERT_TRUE(database.Open(ContestDatabase::Mode::Serve, error)) << error;
        for (const Solution& s : c.solutions) {
            ContestDatabase::Submission stored;
            stored.team = s.team;
            stored.task = s.task;
            stored.compiler = "gcc";
            stored.receivedAt = kStart + s.at;
            // Judged: due a second after it came; not yet: due after the standings' moment.
            stored.dueAt = s.judged ? stored.receivedAt + 1000 : kNow + 1;
            stored.result = s.result;
            stored.testNumber = s.result >= 2 ? "1" : "";
            ASSERT_TRUE(database.Add(stored, "source", error)) << error;
        }
        std::vector<StandingsRow> rows;
        ASSERT_TRUE(LoadStandings(database, {"a", "b", "c"}, {"1", "2"}, kStart, kNow, rows, error))
            << error;
        ASSERT_EQ(rows.size(), c.rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE("row " + std::to_string(i + 1));
            EXPECT_EQ(rows[i].team, c.rows[i].team);
            EXPECT_EQ(rows[i].rank, c.rows[i].rank);
            EXPECT_EQ(rows[i].solved, c.rows[i].solved);
            EXPECT_EQ(rows[i].penalty, c.rows[i].penalty);
            ASSERT_EQ(rows[i].tasks.size(), 2u);
        }
    }
}

TEST(Standings, EachTaskCellTellsItsTriesAndMinutes) {
    test::TempDir dir;
    ContestDatabase database(dir.File("contest.db"));
    std::string error;
    ASSERT_TRUE(database.Open(ContestDatabase::Mode::Serve, error)) << error;
    const std::vector<Solution> solutions = {
        {"a", "2", 3 * kMinute, kWrongAnswer, true},
        {"a", "2", 4 * kMinute, kCompilationError, true},
        {"a", "2", 9 * kMinute, kOk, true},
        {"a", "1", 12 * kMinute, kWrongAnswer, true},
    };
    for (const Solution& s : solutions) {
        ContestDatabase::Submission stored{
            0, s.team, s.task, "gcc", kStart + s.at, kStart + s.at, s.result, "", ""};
        ASSERT_TRUE(database.Add(stored, "x", error)) << error;
    }
    std::vector<StandingsRow> rows;
    ASSERT_TRUE(LoadStandings(database, {"a"}, {"1", "2"}, kStart, kNow, rows, error)) << error;
    ASSERT_EQ(rows.size(), 1u);
    const auto& cells = rows[0].tasks;
    EXPECT_EQ(cells[0].task, "1");
    EXPECT_FALSE(cells[0].solved);
    EXPECT_EQ(cells[0].rejected, 1);
    EXPECT_EQ(cells[1].task, "2");
    EXPECT_TRUE(cells[1].solved);
    EXPECT_EQ(cells[1].rejected, 1);
    EXPECT_EQ(cells[1].minutes, 9);
    EXPECT_EQ(rows[0].penalty, 29);
    EXPECT_EQ(rows[0].lastAcceptedAt, kStart + 9 * kMinute);
}

}  // namespace
}  // namespace kelvara::server
