#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "judge/SeccompFilter.h"

namespace kelvara::judge {

// The bounds of one sandboxed command. Each applies to every process and thread in it.
struct SandboxLimits {
    std::chrono::milliseconds cpu{1000};   // user plus system, per process (RLIMIT_CPU)
    std::chrono::milliseconds wall{2000};  // from the start; then everything is killed
    std::int64_t memoryBytes = 0;          // address space, stack included; 0: unbounded
    std::int64_t fileBytes = 8 << 20;      // the largest file written, standard output too
    int tasks = 16;                        // processes and threads (RLIMIT_NPROC)
    int openFiles = 64;
    std::int64_t tmpBytes = 64 << 20;  // the private /tmp
};

// A folder of the host seen inside the sandbox.
struct SandboxMount {
    std::string outside;
    std::string inside;
    bool writable = false;
};

struct SandboxJob {
    std::vector<std::string> command;  // inside the sandbox; never through a shell
    std::vector<SandboxMount> mounts;
    // Host files or folders a language needs besides /usr (its /etc entries), read-only
    // at the same place; missing ones are passed by.
    std::vector<std::string> systemPaths;
    std::string workingFolder = "/";  // inside
    // Host files: standard input (empty: /dev/null), output and errors (each created
    // afresh, readable by the server alone; errors may be the output file).
    std::string input, output, errors;
    SandboxLimits limits;
    SandboxPolicy policy = SandboxPolicy::Run;
    // Host folders (among the mounts) whose entries the command must never open: an
    // open or a read of one is reported in SandboxResult::tripped.
    std::vector<std::string> tripwires;
};

struct SandboxResult {
    enum class End {
        Exited,      // exitCode is the command's
        Signalled,   // killed by `signal` (SIGSYS: a call the filter forbids)
        WallClock,   // killed at the wall-clock limit
        Cancelled,   // killed because the caller asked
        NotStarted,  // `error` says why; nothing ran
    };
    End end = End::NotStarted;
    int exitCode = 0;
    int signal = 0;
    std::chrono::milliseconds cpu{0};  // user plus system of every process in it
    std::chrono::milliseconds wall{0};
    std::int64_t peakMemoryBytes = 0;  // the largest resident set of one process
    std::string error;
    // The first entry of a tripwire folder the command opened (its name), else empty.
    std::string tripped;
};

// Runs commands under bubblewrap (Debian's bubblewrap): new user, process-id, network,
// IPC, UTS and mount namespaces, every capability dropped, a new session, the host's
// /usr (and /bin, /lib... as the host has them) read-only, a fresh /proc, a minimal
// read-only /dev, a private /tmp of bounded size, the job's mounts, and nothing else of
// the host; nothing else is writable.
// The limits are set inside by prlimit (util-linux), so that RLIMIT_NPROC counts the
// sandbox's own user namespace alone. The command is the namespace's first process
// (--as-pid-1): bubblewrap waits for it itself, so its CPU time and memory reach the
// caller's wait4, and it ends with everything it started. As a namespace's first
// process it does not get the signals of RLIMIT_CPU's soft limit and RLIMIT_FSIZE
// (its writes fail instead): the caller looks at the time used and the file's size.
// Killing bubblewrap ends everything inside (--die-with-parent).
// bubblewrap is started by a small launcher of the judge's own (judge/launcher/), run
// from memory, which waits for it and reports its CPU time and peak memory: started
// straight from a large process, its peak would be at least that process's. The two are a
// process group of their own, killed whole at the wall clock or a cancel, and the
// launcher kills it whole when the judge dies.
// Thread-safe: every call is independent.
class Sandbox {
  public:
    static constexpr const char* kBubblewrap = "/usr/bin/bwrap";
    static constexpr const char* kPrlimit = "/usr/bin/prlimit";
    // How often a run is looked at for its wall clock and a cancel.
    static constexpr std::chrono::milliseconds kWatchInterval{20};

    // Whether a sandbox can be made on this machine: false with what to do.
    static bool Check(std::string& why);
    // Runs `job`; `cancel` (may be null) is looked at every kWatchInterval.
    static SandboxResult Run(const SandboxJob& job, const std::atomic<bool>* cancel = nullptr);
};

}  // namespace kelvara::judge
