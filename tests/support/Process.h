#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvara::test {

struct ProcessResult {
    int exitCode = -1;  // -1 when killed for running too long
    std::string out;
    std::string err;
};

// Runs a program to its end the way a user would: `input` on its standard input (then
// closed), in working directory `directory`. Killed after `limit`.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& input,
                         const std::string& directory, std::chrono::milliseconds limit);

// A program left running in the background (a server); killed and reaped at the end.
class BackgroundProcess {
  public:
    // Standard input is `input` (borrowed) when given, else /dev/null.
    BackgroundProcess(const std::vector<std::string>& argv, const std::string& directory,
                      int input = -1);
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    // Reads standard error until a line contains `text`; returns that line, or an empty
    // string at the limit or when the program ends.
    std::string WaitForLine(const std::string& text, std::chrono::milliseconds limit);
    pid_t Pid() const { return pid; }
    // The program's resident memory in bytes (VmRSS); 0 once it has ended.
    std::int64_t ResidentBytes() const;
    // Everything read from standard error so far.
    const std::string& ErrorOutput() const { return err; }
    // Sends `signal`, waits for the program to end and returns its wait status.
    int Stop(int signal);
    // Waits up to `limit` for the program to end by itself: its wait status, or nothing
    // while it still runs.
    std::optional<int> WaitForExit(std::chrono::milliseconds limit);

  private:
    pid_t pid = -1;
    int errFd = -1;
    std::string err;
};

}  // namespace kelvara::test
