// kelvara-box-launcher REPORT_FD PARENT PROGRAM ARGUMENT...: runs PROGRAM (bubblewrap) as
// a child, waits for it, writes the CPU time and peak memory of it and everything it
// waited for to REPORT_FD as one line "USER_US SYSTEM_US MAXRSS_KB", and ends as the
// child ended.
//
// Why a process between the judge and bubblewrap: a program started by posix_spawn from
// a large process (the window) inherits that process's peak memory in its own, so the
// peak the judge's wait reports is never below the judge's own size. A child forked
// here starts from this small program, so its peak is its own and that of the sandbox.
// The judge embeds this program and runs it from a sealed memory file.

#include <signal.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

// Ends this process's group: itself and bubblewrap (the sandbox's own processes are in a
// session of their own and end with bubblewrap). bubblewrap is not left to end by a
// parent-death signal of its own: one killed while it is still making the sandbox keeps
// waiting for a child that is gone.
void EndGroup(int) {
    ::kill(0, SIGKILL);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return 127;
    const int report = std::atoi(argv[1]);
    // It ends with the judge (PARENT, which started it in a process group of its own), and
    // takes the sandbox with it: a judge killed mid-run leaves nothing running.
    struct sigaction end {};
    end.sa_handler = EndGroup;
    ::sigaction(SIGTERM, &end, nullptr);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != static_cast<pid_t>(std::atol(argv[2]))) return 127;
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) return 127;
    if (child == 0) {
        // Should this process end first, bubblewrap ends too.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        // bubblewrap is handed 0 to 8 (standard files and what the sandbox's first
        // process takes: its program, its report, the filter, the box, the pipe that
        // tells it bubblewrap has gone), nothing of ours.
        ::closefrom(9);
        ::execv(argv[3], argv + 3);
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    while (::wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR) return 127;
    }
    FILE* out = ::fdopen(report, "w");
    if (out != nullptr) {
        ::fprintf(out, "%lld %lld %ld\n",
                  static_cast<long long>(usage.ru_utime.tv_sec) * 1000000 + usage.ru_utime.tv_usec,
                  static_cast<long long>(usage.ru_stime.tv_sec) * 1000000 + usage.ru_stime.tv_usec,
                  usage.ru_maxrss);
        ::fclose(out);
    }
    // bubblewrap itself says a signal as 128 plus its number; so does this.
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}
