// The demo server under a contest's steady load: every team logged in and sending one
// solution a second for a minute, through one connection each, against the server as
// built and against the reference server that KELVARA_REFERENCE_SERVER names
// (scripts/bench builds the last one that kept its solutions as files, before the
// database). Both run as processes of their own with the same contest file.
//
// StandingsPolled: the same server with 500 teams sending every 2 s, with 20 pollers
// asking for the scoreboard every 200 ms against the same load without them (the
// reference), on a fresh database and on one that holds 40,000 solutions already: the
// standings must not slow the contest.
//
// The time of an iteration is the 99th percentile of "101" (a solution's send to its
// "Queued"), so the ratio compares those. Counters: p50 and p99 in ms, solutions
// queued, verdicts that came exactly once, missing and twice, the server's peak
// resident memory and the size of what it stored (database with its WAL, or files).

#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include "bench/DemoServerProcess.h"
#include "bench/TeamLogin.h"
#include "client/ContestClient.h"
#include "net/ClientSocket.h"
#include "tools/server/ContestConfig.h"
#include "tools/server/ContestDatabase.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kRunTime = std::chrono::seconds(60);
constexpr auto kDrainTime = std::chrono::seconds(15);

struct Team {
    std::unique_ptr<kelvara::ClientSocket> socket;
    std::string received;
    std::size_t parsed = 0;
    bool started = false;                // "209" seen
    std::deque<Clock::time_point> sent;  // awaiting their "101"
    int queued = 0;
    int verdicts = 0;
};

// `limitsOff`: without the per-team limits, which this load would pass and which a
// reference server from before them does not know.
std::string ContestFile(int teams, bool limitsOff) {
    std::string conf =
        "port = 0\nstart_in = 0\nlength = 3600\njudge_delay_ms = 500\n"
        "max_connections = 4096\ntask = 1 Sum\nverdict = 1 6 1\ncompiler = gcc GNU C++\n";
    if (limitsOff) conf += "max_solutions_per_minute = 0\nmax_stored_mb = 0\n";
    for (int i = 0; i < teams; ++i) {
        conf += "team = team" + std::to_string(i) + " " +
                kelvara::server::CodeWordHashText("word" + std::to_string(i)) + "\n";
    }
    return conf;
}

// Takes every whole reply `team` has received; each ends with an empty line.
void TakeReplies(Team& team, std::vector<double>& latencies) {
    for (std::size_t end; (end = team.received.find("\n\n", team.parsed)) != std::string::npos;) {
        const std::string head = team.received.substr(team.parsed, 24);
        team.parsed = end + 2;
        if (head.find(" 209 ") != std::string::npos) team.started = true;
        if (head.find(" 101 ") != std::string::npos && !team.sent.empty()) {
            latencies.push_back(
                std::chrono::duration<double>(Clock::now() - team.sent.front()).count());
            team.sent.pop_front();
            ++team.queued;
        }
        if (head.find(" 202 ") != std::string::npos) ++team.verdicts;
    }
    if (team.parsed > (1 << 16)) {
        team.received.erase(0, team.parsed);
        team.parsed = 0;
    }
}

// Reads what every team has; false when the server went quiet for `limit`.
bool Pump(std::vector<Team>& teams, std::vector<pollfd>& fds, int limitMs,
          std::vector<double>& latencies) {
    for (std::size_t i = 0; i < teams.size(); ++i) fds[i] = {teams[i].socket->Handle(), POLLIN, 0};
    const int ready = ::poll(fds.data(), fds.size(), limitMs);
    if (ready < 0) return false;
    for (std::size_t i = 0; i < teams.size() && ready > 0; ++i) {
        if (fds[i].revents == 0) continue;
        char buffer[8192];
        int n;
        while ((n = teams[i].socket->Receive(buffer, sizeof buffer)) > 0) {
            teams[i].received.append(buffer, static_cast<std::size_t>(n));
        }
        TakeReplies(teams[i], latencies);
    }
    return true;
}

std::uintmax_t StoredBytes(const std::string& folder) {
    std::uintmax_t bytes = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename();
        if (entry.is_regular_file() && name != "server.log" && name != "load.conf") {
            bytes += entry.file_size();
        }
    }
    return bytes;
}

// What a run puts on the server besides its teams.
struct Load {
    int teams = 500;
    int everySeconds = 1;  // each team sends one solution this often
    int pollers = 0;       // scoreboard readers, each every kPollInterval
    int stored = 0;        // solutions in the database before the server starts
};
constexpr auto kPollInterval = std::chrono::milliseconds(200);

// Fills `folder`/contest.db with `count` judged solutions of the load's teams.
bool StoreBefore(const std::string& folder, const Load& load) {
    const std::string path = folder + "/contest.db";
    {
        kelvara::server::ContestDatabase database(path);
        std::string error;
        kelvara::server::ContestDatabase::Contest proposed, stored;
        proposed.start = kelvara::server::ContestDatabase::Now();
        proposed.startInSeconds = 0;
        proposed.lengthSeconds = 3600;
        if (!database.Open(kelvara::server::ContestDatabase::Mode::Serve, error) ||
            !database.ContestStart(proposed, stored, error)) {
            return false;
        }
    }
    SQLite::Database db(path, SQLite::OPEN_READWRITE);
    SQLite::Transaction transaction(db);
    SQLite::Statement insert(db,
                             "INSERT INTO submissions (team, task, compiler, received_at, due_at, "
                             "result, test_number, source, delivered) "
                             "VALUES (?, '1', 'gcc', ?, ?, 6, '1', ?, 1)");
    const std::string source(1000, 'x');
    const std::int64_t now = kelvara::server::ContestDatabase::Now();
    for (int i = 0; i < load.stored; ++i) {
        insert.reset();
        insert.bind(1, "team" + std::to_string(i % load.teams));
        insert.bind(2, now - 1000 * (load.stored - i));
        insert.bind(3, now - 1000 * (load.stored - i) + 500);
        insert.bind(4, source.data(), static_cast<int>(source.size()));
        insert.exec();
    }
    transaction.commit();
    return true;
}

// The standings' port, from the server's log line "standings on http://ADDRESS:PORT/".
int StandingsPortOf(const std::string& folder) {
    std::ifstream log(folder + "/server.log");
    for (std::string line; std::getline(log, line);) {
        const auto at = line.find("standings on http://");
        if (at == std::string::npos) continue;
        const auto colon = line.find(':', at + 20);
        if (colon != std::string::npos) return std::atoi(line.c_str() + colon + 1);
    }
    return 0;
}

void ContestLoad(benchmark::State& state, const char* program, const Load& load) {
    const int teamCount = load.teams;
    if (program == nullptr) {
        state.SkipWithError("KELVARA_REFERENCE_SERVER is not set (scripts/bench builds it)");
        return;
    }
    const std::string source(1000, 'x');
    const std::string body = kelvara::EncodeSourceBody(source);
    const std::string task =
        "TASK ARENIKA/1.0\nCompiler: gcc\nContent-Length: " + std::to_string(body.size()) +
        "\nTask: 1\nTask-Id: 1\n\n" + body;
    for (auto _ : state) {
        char folder[] = "/tmp/kelvara-load-XXXXXX";
        if (::mkdtemp(folder) == nullptr) {
            state.SkipWithError("mkdtemp failed");
            return;
        }
        std::ofstream(std::string(folder) + "/load.conf") << ContestFile(teamCount, std::string(program) == KELVARA_SERVER_PATH);
        if (load.stored > 0 && !StoreBefore(folder, load)) {
            state.SkipWithError("cannot store the solutions before the run");
            return;
        }
        auto server = std::make_unique<kelvara::bench::DemoServerProcess>(
            program, std::string(folder) + "/load.conf", folder);
        if (server->Port() == 0) {
            state.SkipWithError("the server did not start");
            return;
        }
        std::vector<Team> teams(static_cast<std::size_t>(teamCount));
        for (int i = 0; i < teamCount; ++i) {
            Team& t = teams[static_cast<std::size_t>(i)];
            t.socket = kelvara::bench::ConnectTeam(server->Port(), i);
            if (!t.socket) {
                state.SkipWithError("connect failed");
                return;
            }
        }
        std::vector<pollfd> fds(teams.size());
        std::vector<double> latencies;
        const auto loginLimit = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < loginLimit &&
               !std::all_of(teams.begin(), teams.end(), [](const Team& t) { return t.started; })) {
            Pump(teams, fds, 100, latencies);
        }
        std::atomic<bool> polling{true};
        std::vector<std::thread> pollers;
        const int standingsPort = StandingsPortOf(folder);
        for (int p = 0; p < load.pollers; ++p) {
            // As a viewer polls: with the tag it has, so an unchanged board is a 304. The
            // viewers stand for other machines: here they yield the two cores to the
            // server and to the thread that measures it.
            pollers.emplace_back([&] {
                ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
                httplib::Client http("127.0.0.1", standingsPort);
                std::string tag;
                while (polling) {
                    const auto answer = http.Get("/api/contests/demo/scoreboard",
                                                 {{"If-None-Match", tag}});
                    if (answer && answer->status == 200) tag = answer->get_header_value("ETag");
                    std::this_thread::sleep_for(kPollInterval);
                }
            });
        }
        // Team i sends at i/N of every period, so the load is even across it.
        const auto base = Clock::now();
        const auto end = base + kRunTime;
        const auto spacing = std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::seconds(load.everySeconds)) /
                             teamCount;
        long long next = 0;  // the send after the last: team next % N, period next / N
        const long long total =
            static_cast<long long>(teamCount) * kRunTime.count() / load.everySeconds;
        while (next < total) {
            const auto due = base + spacing * next;
            const auto now = Clock::now();
            if (due <= now) {
                Team& t = teams[static_cast<std::size_t>(next % teamCount)];
                t.socket->SendAll(task.data(), static_cast<int>(task.size()));
                t.sent.push_back(Clock::now());
                ++next;
                continue;
            }
            const int wait =
                static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(due - now).count());
            Pump(teams, fds, std::min(wait, 20), latencies);
        }
        // The last verdicts, then a moment for any that would come twice.
        const auto drainUntil = end + kDrainTime;
        const auto allIn = [&] {
            return std::all_of(teams.begin(), teams.end(), [](const Team& t) {
                return t.sent.empty() && t.verdicts >= t.queued;
            });
        };
        while (Clock::now() < drainUntil && !allIn()) Pump(teams, fds, 100, latencies);
        const auto settle = Clock::now() + std::chrono::seconds(1);
        while (Clock::now() < settle) Pump(teams, fds, 100, latencies);
        polling = false;
        for (auto& poller : pollers) poller.join();

        const long peak = server->PeakResidentKiB();
        long long queued = 0, once = 0, missing = 0, twice = 0;
        for (const Team& t : teams) {
            queued += t.queued;
            once += std::min(t.queued, t.verdicts);
            missing += std::max(0, t.queued - t.verdicts);
            twice += std::max(0, t.verdicts - t.queued);
        }
        teams.clear();
        server.reset();
        const std::uintmax_t stored = StoredBytes(folder);
        std::filesystem::remove_all(folder);
        std::sort(latencies.begin(), latencies.end());
        const auto percentile = [&](double p) {
            return latencies.empty()
                       ? 0.0
                       : latencies[static_cast<std::size_t>(p * (latencies.size() - 1))];
        };
        state.SetIterationTime(percentile(0.99));
        state.counters["p50_ms"] = percentile(0.50) * 1000;
        state.counters["p99_ms"] = percentile(0.99) * 1000;
        state.counters["queued"] = static_cast<double>(queued);
        state.counters["verdicts_once"] = static_cast<double>(once);
        state.counters["missing"] = static_cast<double>(missing);
        state.counters["twice"] = static_cast<double>(twice);
        state.counters["peak_rss_MB"] = static_cast<double>(peak) / 1024.0;
        state.counters["stored_MB"] = static_cast<double>(stored) / 1e6;
    }
}

const char* Reference() {
    return std::getenv("KELVARA_REFERENCE_SERVER");
}

void Kelvara500(benchmark::State& state) {
    ContestLoad(state, KELVARA_SERVER_PATH, Load{});
}
void Reference500(benchmark::State& state) {
    ContestLoad(state, Reference(), Load{});
}
void Kelvara2000(benchmark::State& state) {
    ContestLoad(state, KELVARA_SERVER_PATH, Load{.teams = 2000});
}
void Reference2000(benchmark::State& state) {
    ContestLoad(state, Reference(), Load{.teams = 2000});
}
void Polled(benchmark::State& state) {
    ContestLoad(state, KELVARA_SERVER_PATH, Load{.everySeconds = 2, .pollers = 20});
}
void Unpolled(benchmark::State& state) {
    ContestLoad(state, KELVARA_SERVER_PATH, Load{.everySeconds = 2});
}
void PolledStored(benchmark::State& state) {
    ContestLoad(state, KELVARA_SERVER_PATH,
                Load{.everySeconds = 2, .pollers = 20, .stored = 40000});
}
void UnpolledStored(benchmark::State& state) {
    ContestLoad(state, KELVARA_SERVER_PATH, Load{.everySeconds = 2, .stored = 40000});
}

// A minute each: one run, whatever repetitions the command line asks of the others.
#define KELVARA_LOAD(function, name)                                                       \
    BENCHMARK(function)->Name(name)->UseManualTime()->Iterations(1)->Repetitions(1)->Unit( \
        benchmark::kMillisecond)
KELVARA_LOAD(Kelvara500, "ContestLoad/kelvara/500_teams");
KELVARA_LOAD(Reference500, "ContestLoad/file_store/500_teams");
KELVARA_LOAD(Kelvara2000, "ContestLoad/kelvara/2000_teams");
KELVARA_LOAD(Reference2000, "ContestLoad/file_store/2000_teams");
// The pollers' cost is a ratio near 1 between runs that vary by more than that: five
// runs of each, their medians compared.
KELVARA_LOAD(Polled, "StandingsPolled/kelvara/500_teams")->Repetitions(5);
KELVARA_LOAD(Unpolled, "StandingsPolled/unpolled/500_teams")->Repetitions(5);
KELVARA_LOAD(PolledStored, "StandingsPolled/kelvara/500_teams_40000_stored");
KELVARA_LOAD(UnpolledStored, "StandingsPolled/unpolled/500_teams_40000_stored");

}  // namespace
