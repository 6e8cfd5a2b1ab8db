/*
 * Starts child programs with posix_spawn and talks to them through pipes, either to their end in
 * one call or in the background. RunProcess feeds the input and collects both outputs in a single
 * poll loop, then reaps the child. BackgroundProcess keeps the process id and the read end of
 * standard error, which WaitForLine drains into the text ErrorOutput returns. A process id of -1
 * marks a child already reaped; Stop, WaitForExit and the destructor go by it.
 */
#include "support/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <fstream>
#include <optional>
#include <string>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace kelvara::test {
namespace {

using Clock = std::chrono::steady_clock;

// Both ends are close-on-exec, so a child keeps only the copies Spawn puts on 0, 1 and 2. Without
// that, a child would hold its own input's write end and never see end of file. There is no
// destructor: the user closes both ends.
struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        read = fds[0];
        write = fds[1];
    }
};

// A negative descriptor leaves that stream as inherited. argv[0] is used as a path, with no PATH
// search, and a relative one is resolved after the change to `directory`. argv must not be empty.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& directory, int in, int out,
            int err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in >= 0) posix_spawn_file_actions_adddup2(&actions, in, 0);
    if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, 1);
    if (err >= 0) posix_spawn_file_actions_adddup2(&actions, err, 2);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
    return pid;
}

// Holds SIGPIPE off the calling thread: writing to a child that has already ended must
// not end the test. A SIGPIPE raised meanwhile is taken back before the mask returns.
class PipeSignalBlock {
  public:
    PipeSignalBlock() {
        sigemptyset(&pipeOnly);
        sigaddset(&pipeOnly, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        // A SIGPIPE already pending before the block belongs to someone else, so the destructor
        // leaves it in place.
        wasPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
    }
    ~PipeSignalBlock() {
        sigset_t pending;
        sigpending(&pending);
        if (!wasPending && sigismember(&pending, SIGPIPE) == 1) {
            // A zero timeout takes the pending signal without waiting. This must come before the
            // old mask is restored, or the signal would be delivered then.
            const timespec now{0, 0};
            sigtimedwait(&pipeOnly, nullptr, &now);
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
    PipeSignalBlock(const PipeSignalBlock&) = delete;
    PipeSignalBlock& operator=(const PipeSignalBlock&) = delete;

  private:
    sigset_t pipeOnly;
    sigset_t previous;
    bool wasPending = false;
};

// Repeats waitpid when a signal interrupts it, so pid must be a child not yet reaped. An exit with
// 3 gives 3; death by a signal gives -1.
int Reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& input,
                         const std::string& directory, std::chrono::milliseconds limit) {
    PipeSignalBlock noPipeSignal;
    Pipe in, out, err;
    const pid_t pid = Spawn(argv, directory, in.read, out.write, err.write);
    ::close(in.read);
    ::close(out.write);
    ::close(err.write);
    // The input goes in piece by piece beside the reading of the output, so that neither
    // side waits for the other; a child that stops reading (or has ended) takes no more.
    ::fcntl(in.write, F_SETFL, O_NONBLOCK);
    std::size_t written = 0;
    auto closeInput = [&] {
        ::close(in.write);
        in.write = -1;
    };
    // With nothing to write, closing at once lets the child see end of file.
    if (input.empty()) closeInput();

    ProcessResult result;
    const auto deadline = Clock::now() + limit;
    bool killed = false;
    // Counts the output pipes still open. The loop ends when both reach end of file, which can be
    // later than the child's exit if a process it started still holds them.
    int open = 2;
    pollfd fds[3] = {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}, {in.write, POLLOUT, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    while (open > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            ::kill(pid, SIGKILL);
            killed = true;
            break;
        }
        // closeInput sets this to -1, and poll skips negative descriptors, so a finished input no
        // longer wakes the loop.
        fds[2].fd = in.write;
        if (::poll(fds, 3, static_cast<int>(left.count())) <= 0) continue;
        if (in.write >= 0 && fds[2].revents != 0) {
            const ssize_t n = ::write(in.write, input.data() + written, input.size() - written);
            // A pipe may take only part: if 4 of 10 bytes go, the next write starts at offset 4.
            if (n > 0) written += static_cast<std::size_t>(n);
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) {
                closeInput();  // EPIPE: the child took no more input
            }
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (int i = 0; i < 2; ++i) {
        if (fds[i].fd >= 0) ::close(fds[i].fd);
    }
    if (in.write >= 0) closeInput();
    const int code = Reap(pid);
    // The child may exit by itself just before the kill arrives; the flag still reports -1 for a
    // run over its limit.
    result.exitCode = killed ? -1 : code;
    return result;
}

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv,
                                     const std::string& directory, int input) {
    Pipe err;
    // Opened for both directions because it serves as the child's output and, without `input`, as
    // its input.
    const int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    pid = Spawn(argv, directory, input >= 0 ? input : devnull, devnull, err.write);
    ::close(devnull);
    ::close(err.write);
    errFd = err.read;
}

// SIGTERM can be caught, so this waits for as long as the child takes to end.
BackgroundProcess::~BackgroundProcess() {
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        Reap(pid);
    }
    if (errFd >= 0) ::close(errFd);
}

int BackgroundProcess::Stop(int signal) {
    int status = 0;
    if (pid > 0) {
        ::kill(pid, signal);
        while (::waitpid(pid, &status, 0) < 0) {
        }
        // The system may reuse the number once the child is reaped; clearing it keeps the
        // destructor from signalling another process.
        pid = -1;
    }
    // This is the raw wait status, to be read with WIFEXITED and its kin; 0 also when the child
    // was reaped before.
    return status;
}

// Polls every 10 ms and checks once even with a limit of 0. It returns nothing, too, when the
// child was already reaped.
std::optional<int> BackgroundProcess::WaitForExit(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (pid > 0) {
        int status = 0;
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid) {
            pid = -1;
            return status;
        }
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

std::string BackgroundProcess::WaitForLine(const std::string& text,
                                           std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    // Each call scans from the start of all the text kept, so a line that an earlier call returned
    // is found again.
    std::size_t scanned = 0;
    for (;;) {
        std::size_t end;
        while ((end = err.find('\n', scanned)) != std::string::npos) {
            const std::string line = err.substr(scanned, end - scanned);
            // Moves past complete lines only; a line cut off by the buffer's end is searched again
            // once its newline arrives.
            scanned = end + 1;
            if (line.find(text) != std::string::npos) return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return std::string();
        pollfd p{errFd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[4096];
        const ssize_t got = ::read(errFd, buffer, sizeof buffer);
        if (got <= 0) return std::string();
        err.append(buffer, static_cast<std::size_t>(got));
    }
}

std::int64_t BackgroundProcess::ResidentBytes() const {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // The kernel gives the figure in kB: "VmRSS: 2048 kB" becomes 2048 * 1024 = 2097152. stoll
        // skips the blanks and stops at the unit.
        if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
    }
    return 0;
}

}  // namespace kelvara::test
