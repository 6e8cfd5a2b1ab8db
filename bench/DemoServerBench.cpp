// The demo server under 500 teams on loopback: each connects, logs in, waits for the
// contest's start and sends one solution. Requests per second over the whole run, and
// the slowest team's time from its connect to its "101".

#include <benchmark/benchmark.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/DemoServerProcess.h"
#include "bench/TeamLogin.h"
#include "client/ContestClient.h"
#include "net/ClientSocket.h"
#include "tools/server/ContestServer.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kTeams = 500;

struct Team {
    std::unique_ptr<kelvara::ClientSocket> socket;
    std::string received;
    int stage = 0;  // 0: waiting for the start, 1: waiting for "101", 2: done
    Clock::time_point started;
    double seconds = 0;
};

void DemoServer(benchmark::State& state) {
    kelvara::server::ContestConfig config;
    config.port = 0;
    config.startInSeconds = 0;
    config.judgeDelayMilliseconds = 0;
    config.database = "build-bench-contest.db";
    for (int i = 0; i < kTeams; ++i) {
        config.teams.push_back({"team" + std::to_string(i),
                                kelvara::server::HashCodeWord("word" + std::to_string(i))});
    }
    config.tasks = {{"1", "Sum", 0, ""}};
    config.compilers = {{"gcc", "GNU C++"}};
    const std::string body = kelvara::EncodeSourceBody("int main() { return 0; }\n");
    const std::string task =
        "TASK ARENIKA/1.0\nCompiler: gcc\nContent-Length: " + std::to_string(body.size()) +
        "\nTask: 1\nTask-Id: 1\n\n" + body;

    for (auto _ : state) {
        // A fresh contest each time: a kept one would find every task solved.
        for (const char* suffix : {"", "-wal", "-shm"}) {
            std::filesystem::remove(config.database + suffix);
        }
        std::ostringstream log;
        kelvara::server::ContestServer server(config, log);
        std::string error;
        if (!server.Start(error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        std::vector<Team> teams(kTeams);
        const auto start = Clock::now();
        for (std::size_t i = 0; i < teams.size(); ++i) {
            Team& t = teams[i];
            t.started = Clock::now();
            t.socket = kelvara::bench::ConnectTeam(server.Port(), static_cast<int>(i));
            if (!t.socket) {
                state.SkipWithError("connect failed");
                return;
            }
        }
        std::size_t done = 0;
        std::vector<pollfd> fds(teams.size());
        while (done < teams.size()) {
            for (std::size_t i = 0; i < teams.size(); ++i) {
                fds[i] = {teams[i].socket->Handle(), POLLIN, 0};
            }
            if (::poll(fds.data(), fds.size(), 30000) <= 0) {
                state.SkipWithError("the server went quiet");
                return;
            }
            for (std::size_t i = 0; i < teams.size(); ++i) {
                Team& t = teams[i];
                if (fds[i].revents == 0 || t.stage == 2) continue;
                char buffer[4096];
                int n;
                while ((n = t.socket->Receive(buffer, sizeof buffer)) > 0) {
                    t.received.append(buffer, static_cast<std::size_t>(n));
                }
                if (t.stage == 0 && t.received.find(" 209 ") != std::string::npos) {
                    t.stage = 1;
                    t.socket->SendAll(task.data(), static_cast<int>(task.size()));
                } else if (t.stage == 1 && t.received.find(" 101 ") != std::string::npos) {
                    t.stage = 2;
                    t.seconds = std::chrono::duration<double>(Clock::now() - t.started).count();
                    ++done;
                }
            }
        }
        const double total = std::chrono::duration<double>(Clock::now() - start).count();
        double slowest = 0;
        for (const Team& t : teams) slowest = std::max(slowest, t.seconds);
        state.SetIterationTime(total);
        state.counters["requests_per_s"] = 2.0 * kTeams / total;
        state.counters["slowest_team_ms"] = slowest * 1000;
        server.Stop();
    }
}

BENCHMARK(DemoServer)
    ->Name("DemoServer/500_teams")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// The demo server's memory while 100 strangers flood it, measured in its own process
// (`kelvara-server`, or the program KELVARA_BENCH_SERVER names, for a before-and-after
// comparison): each connection sends an endless line, as the request line or inside
// the header block of a LOGIN, for kFloodTime. The reference is the same server with
// 100 connections that send nothing. Counters: the server's peak resident memory, and
// how many bytes it took from the flood.
namespace flood {

constexpr int kConnections = 100;
constexpr auto kFloodTime = std::chrono::seconds(3);

// A flood contest in `folder`, served by kelvara-server or KELVARA_BENCH_SERVER.
std::unique_ptr<kelvara::bench::DemoServerProcess> StartServer(const std::string& folder) {
    const char* chosen = std::getenv("KELVARA_BENCH_SERVER");
    const std::string conf = folder + "/flood.conf";
    std::ofstream(conf) << "port = 0\nstart_in = 0\n"
                        << "team = alpha " << kelvara::server::CodeWordHashText("alpha-2026")
                        << "\ntask = 1 Sum\ncompiler = gcc GNU C++\n";
    return std::make_unique<kelvara::bench::DemoServerProcess>(
        chosen != nullptr ? chosen : KELVARA_SERVER_PATH, conf, folder);
}

// `opening` goes first on every connection, then 'x' without end (or nothing, when
// `endless` is false).
void Flood(benchmark::State& state, const std::string& opening, bool endless) {
    char folder[] = "/tmp/kelvara-flood-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    for (auto _ : state) {
        auto server = StartServer(folder);
        if (server->Port() == 0) {
            state.SkipWithError("the server did not start");
            break;
        }
        std::vector<std::unique_ptr<kelvara::ClientSocket>> clients;
        for (int i = 0; i < kConnections; ++i) {
            clients.push_back(std::make_unique<kelvara::ClientSocket>());
            clients.back()->Connect("127.0.0.1", server->Port());
            clients.back()->SendAll(opening.data(), static_cast<int>(opening.size()));
            clients.back()->SetNonBlocking();
        }
        const std::string piece(64 * 1024, 'x');
        std::int64_t sent = 0;
        const auto end = Clock::now() + kFloodTime;
        while (Clock::now() < end) {
            for (auto& client : clients) {
                char scratch[4096];
                while (client->Receive(scratch, sizeof scratch) > 0) {
                }
                if (!endless) continue;
                const int n = client->Send(piece.data(), static_cast<int>(piece.size()));
                if (n > 0) sent += n;
            }
            if (!endless) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const long peak = server->PeakResidentKiB();
        clients.clear();
        server.reset();
        state.SetIterationTime(std::chrono::duration<double>(kFloodTime).count());
        state.counters["peak_rss_MB"] = static_cast<double>(peak) / 1024.0;
        state.counters["flood_MB"] = static_cast<double>(sent) / 1e6;
    }
    std::filesystem::remove_all(folder);
}

void RequestLine(benchmark::State& state) {
    Flood(state, "", true);
}
void HeaderLine(benchmark::State& state) {
    Flood(state, "LOGIN team ARENIKA/1.0\nPassword", true);
}
void Idle(benchmark::State& state) {
    Flood(state, "", false);
}

}  // namespace flood

BENCHMARK(flood::RequestLine)
    ->Name("DemoServerFlood/100_endless_request_lines")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(flood::HeaderLine)
    ->Name("DemoServerFlood/100_endless_header_lines")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(flood::Idle)
    ->Name("DemoServerFlood/100_idle_connections")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
