// The demo server under 500 teams on loopback: each connects, logs in, waits for the
// contest's start and sends one solution. Requests per second over the whole run, and
// the slowest team's time from its connect to its "101".

#include <benchmark/benchmark.h>
#include <poll.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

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
    config.submissions = "build-bench-submissions";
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
            t.socket = std::make_unique<kelvara::ClientSocket>();
            if (!t.socket->Connect("127.0.0.1", server.Port())) {
                state.SkipWithError("connect failed");
                return;
            }
            const std::string login =
                "LOGIN team ARENIKA/1.0\nPassword: word" + std::to_string(i) + "\n\n";
            t.socket->SendAll(login.data(), static_cast<int>(login.size()));
            t.socket->SetNonBlocking();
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

}  // namespace
