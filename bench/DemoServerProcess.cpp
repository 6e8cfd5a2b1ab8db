/*
 * Runs a server program as a child process and learns its port from its log file: the constructor
 * spawns it and polls the log, and the destructor ends and reaps it. Peak memory comes from the
 * child's /proc entry, so it must be read while the child still runs.
 */
#include "bench/DemoServerProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "bench/SpawnProgram.h"

namespace kelvara::bench {

DemoServerProcess::DemoServerProcess(const std::string& program, const std::string& conf,
                                     const std::string& folder) {
    // The log goes to a file: a pipe nobody reads would end the server with SIGPIPE.
    const std::string logPath = folder + "/server.log";
    // O_TRUNC drops an earlier run's log, whose port would otherwise be taken for this one's.
    const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (log >= 0) {
        pid = SpawnProgram({program, conf}, {.in = -1, .out = -1, .err = log}, folder);
        ::close(log);
    }
    constexpr const char* kListening = "listening on 127.0.0.1:";
    // 500 tries, 10 ms apart, wait about five seconds; without a child the loop is skipped and the
    // port stays 0.
    for (int attempt = 0; pid > 0 && port == 0 && attempt < 500; ++attempt) {
        std::ifstream log(logPath);
        for (std::string line; port == 0 && std::getline(log, line);) {
            const auto at = line.find(kListening);
            if (at != std::string::npos) {
                port = static_cast<std::uint16_t>(
                    std::atoi(line.c_str() + at + std::char_traits<char>::length(kListening)));
            }
        }
        if (port == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

long DemoServerProcess::PeakResidentKiB() const {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // atol skips the blanks and stops at the unit: "VmHWM:  20480 kB" gives 20480.
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

DemoServerProcess::~DemoServerProcess() {
    // kill() with -1 would signal every process this user may signal.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

}  // namespace kelvara::bench
