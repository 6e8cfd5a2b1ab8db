#include "support/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

extern char** environ;

namespace kelvara::test {
namespace {

using Clock = std::chrono::steady_clock;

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

int Reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& input,
                         const std::string& directory, std::chrono::milliseconds limit) {
    Pipe in, out, err;
    const pid_t pid = Spawn(argv, directory, in.read, out.write, err.write);
    ::close(in.read);
    ::close(out.write);
    ::close(err.write);
    // A small input fits the pipe's buffer; the child reads it when it wants to.
    [[maybe_unused]] const ssize_t n = ::write(in.write, input.data(), input.size());
    ::close(in.write);

    ProcessResult result;
    const auto deadline = Clock::now() + limit;
    bool killed = false;
    int open = 2;
    pollfd fds[2] = {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    while (open > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            ::kill(pid, SIGKILL);
            killed = true;
            break;
        }
        if (::poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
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
    for (auto& p : fds) {
        if (p.fd >= 0) ::close(p.fd);
    }
    const int code = Reap(pid);
    result.exitCode = killed ? -1 : code;
    return result;
}

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv,
                                     const std::string& directory) {
    Pipe err;
    const int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    pid = Spawn(argv, directory, devnull, devnull, err.write);
    ::close(devnull);
    ::close(err.write);
    errFd = err.read;
}

BackgroundProcess::~BackgroundProcess() {
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        Reap(pid);
    }
    if (errFd >= 0) ::close(errFd);
}

std::string BackgroundProcess::WaitForLine(const std::string& text,
                                           std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    std::size_t scanned = 0;
    for (;;) {
        std::size_t end;
        while ((end = err.find('\n', scanned)) != std::string::npos) {
            const std::string line = err.substr(scanned, end - scanned);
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

}  // namespace kelvara::test
