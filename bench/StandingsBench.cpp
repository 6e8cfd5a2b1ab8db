// The standings of a large contest, 2,000 teams and 26 tasks: what the demo server pays
// to build the scoreboard JSON from its database, against what a poll costs that finds
// it unchanged (If-None-Match with the board's tag, answered 304 from the cache over
// loopback HTTP). A poll with no tag, answered with the whole JSON from the cache, is a
// third row. The ratio of each against the poll is the reference's time over the poll's.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "tools/server/ContestDatabase.h"
#include "tools/server/Scoreboard.h"
#include "tools/server/ScoreboardJson.h"
#include "tools/server/ServerLog.h"
#include "tools/server/StandingsCache.h"
#include "tools/server/StandingsServer.h"

namespace {

using namespace kelvara::server;

constexpr int kTeams = 2000;
constexpr int kTasks = 26;
constexpr std::int64_t kStart = 1'800'000'000'000;
constexpr std::int64_t kMinute = 60'000;
const std::string kPath = "/api/contests/demo/scoreboard";

// The contest once per process: about 60,000 solutions, every one judged. The file is
// in /dev/shm so that building it costs no disk syncs.
struct LargeContest {
    std::filesystem::path dir;
    ContestConfig config;
    std::unique_ptr<ContestDatabase> database;
    std::int64_t now = kStart + 290 * kMinute;

    LargeContest() {
        dir = std::filesystem::path("/dev/shm") /
              ("kelvara-standings-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        config.lengthSeconds = 5 * 3600;
        for (int t = 0; t < kTeams; ++t) config.teams.push_back({"team" + std::to_string(t), {}});
        for (int p = 0; p < kTasks; ++p) {
            config.tasks.push_back({std::string(1, static_cast<char>('A' + p)), "Task", 0, ""});
        }
        database = std::make_unique<ContestDatabase>((dir / "contest.db").string());
        std::string error;
        if (!database->Open(ContestDatabase::Mode::Serve, error)) throw std::runtime_error(error);
        std::uint32_t seed = 12345;
        const auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
        for (int t = 0; t < kTeams; ++t) {
            for (int p = 0; p < kTasks; ++p) {
                if (next() % 2 == 0) continue;  // half the tasks tried
                const int tries = 1 + static_cast<int>(next() % 4);
                for (int i = 0; i < tries; ++i) {
                    ContestDatabase::Submission s;
                    s.team = config.teams[t].name;
                    s.task = config.tasks[p].id;
                    s.compiler = "gcc";
                    s.receivedAt = kStart + static_cast<std::int64_t>(next() % 280) * kMinute;
                    s.dueAt = s.receivedAt;
                    s.result = i + 1 == tries && next() % 3 != 0 ? 0 : 6;
                    s.testNumber = s.result == 0 ? "" : "1";
                    if (!database->Add(s, "int main() {}", error)) throw std::runtime_error(error);
                }
            }
        }
    }
    ~LargeContest() {
        database.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

LargeContest& Contest() {
    static LargeContest contest;
    return contest;
}

void BM_Scoreboard_FromDatabase(benchmark::State& state) {
    LargeContest& contest = Contest();
    const ContestTimes times = TimesOf(contest.config, kStart);
    std::size_t bytes = 0;
    for (auto _ : state) {
        Scoreboard board;
        std::string error;
        if (!LoadScoreboard(*contest.database, contest.config, times, contest.now, board, error))
            state.SkipWithError(error.c_str());
        const std::string json = ScoreboardJson(board);
        bytes = json.size();
        benchmark::DoNotOptimize(json.data());
    }
    state.counters["json_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Scoreboard_FromDatabase)
    ->Name("Scoreboard/from_database/2000")
    ->Unit(benchmark::kMillisecond);

// The standings server over the contest, and a kept-alive client of it.
struct Served {
    std::ostringstream logText;
    ServerLog log{logText};
    StandingsCache cache;
    StandingsServer server;
    std::unique_ptr<httplib::Client> client;
    explicit Served(LargeContest& contest)
        : cache(*contest.database, contest.config), server(cache, "demo", log) {
        cache.SetContestStart(kStart);
        std::string error;
        if (!server.Start("127.0.0.1", 0, error)) throw std::runtime_error(error);
        client = std::make_unique<httplib::Client>("127.0.0.1", server.Port());
        client->set_keep_alive(true);
    }
};

void BM_Scoreboard_PollUnchanged(benchmark::State& state) {
    Served served(Contest());
    const auto first = served.client->Get(kPath);
    if (!first || first->status != 200) {
        state.SkipWithError("no scoreboard");
        return;
    }
    const httplib::Headers tag = {{"If-None-Match", first->get_header_value("ETag")}};
    for (auto _ : state) {
        const auto polled = served.client->Get(kPath, tag);
        if (!polled || polled->status != 304) state.SkipWithError("not 304");
    }
}
BENCHMARK(BM_Scoreboard_PollUnchanged)
    ->Name("Scoreboard/kelvara/2000")
    ->Unit(benchmark::kMillisecond);

void BM_Scoreboard_PollWholeFromCache(benchmark::State& state) {
    Served served(Contest());
    for (auto _ : state) {
        const auto polled = served.client->Get(kPath);
        if (!polled || polled->status != 200) state.SkipWithError("not 200");
    }
}
BENCHMARK(BM_Scoreboard_PollWholeFromCache)
    ->Name("Scoreboard/whole_json_from_cache/2000")
    ->Unit(benchmark::kMillisecond);

}  // namespace
