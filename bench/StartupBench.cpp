// Start-up of kelvara-cli to its "LOGIN" request on the wire, against a trivial C++
// program doing only that, both started the same way in the same run.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench/SpawnProgram.h"
#include "net/ServerSocket.h"

namespace {

using Clock = std::chrono::steady_clock;

// Starts `argv` with the code word on standard input, waits until "LOGIN" arrives on
// `server`, and returns the seconds that took; -1 on failure. The program is then
// stopped and reaped.
double TimeToLogin(const std::vector<std::string>& argv, kelvara::ServerSocket& server) {
    int input[2];
    if (::pipe2(input, O_CLOEXEC) != 0) return -1;
    [[maybe_unused]] const ssize_t w = ::write(input[1], "code-word\n", 10);
    ::close(input[1]);
    const auto start = Clock::now();
    const pid_t pid = kelvara::bench::SpawnProgram(argv, {.in = input[0], .out = -1, .err = -1});
    ::close(input[0]);
    if (pid < 0) return -1;

    double seconds = -1;
    pollfd p{server.Handle(), POLLIN, 0};
    if (::poll(&p, 1, 10000) > 0) {
        auto peer = server.Accept();
        std::string got;
        char buffer[256];
        while (peer && got.find("LOGIN") == std::string::npos) {
            pollfd q{peer->Handle(), POLLIN, 0};
            if (::poll(&q, 1, 10000) <= 0) break;
            const int n = peer->Receive(buffer, sizeof buffer);
            if (n <= 0) break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
        if (got.find("LOGIN") != std::string::npos) {
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
        }
    }
    ::kill(pid, SIGKILL);
    int status;
    ::waitpid(pid, &status, 0);
    return seconds;
}

void Startup(benchmark::State& state, const char* program, bool isCli) {
    kelvara::ServerSocket server(0, "127.0.0.1");
    const std::string port = std::to_string(server.LocalPort());
    const std::vector<std::string> argv =
        isCli ? std::vector<std::string>{program, "--host", "127.0.0.1", "--port", port, "watch"}
              : std::vector<std::string>{program, "127.0.0.1", port};
    for (auto _ : state) {
        const double seconds = TimeToLogin(argv, server);
        if (seconds < 0) {
            state.SkipWithError("no LOGIN arrived");
            break;
        }
        state.SetIterationTime(seconds);
    }
}

BENCHMARK_CAPTURE(Startup, cli, KELVARA_CLI_PATH, true)
    ->Name("Startup/kelvara")
    ->UseManualTime()
    ->Iterations(200);
BENCHMARK_CAPTURE(Startup, trivial, KELVARA_TRIVIAL_PATH, false)
    ->Name("Startup/trivial_cpp")
    ->UseManualTime()
    ->Iterations(200);

}  // namespace
