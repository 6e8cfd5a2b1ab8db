#include "judge/Sandbox.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace kelvara::judge {

// judge/launcher/BoxLauncher.cpp, built and embedded by the build.
extern const unsigned char kBoxLauncher[];
extern const std::size_t kBoxLauncherSize;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The descriptors bubblewrap is handed besides 0, 1 and 2.
constexpr int kSeccompFd = 3;
constexpr int kStatusFd = 4;
// The launcher's (judge/launcher/BoxLauncher.cpp): its report, and its own program.
constexpr int kReportFd = 5;
constexpr int kLauncherFd = 6;
// Ours are moved above the ones the child is given, so that placing those never
// overwrites one still to be placed.
constexpr int kFirstPrivateFd = 10;
// The user a sandboxed program is (nobody), in its own namespace.
constexpr const char* kSandboxUser = "65534";
// The environment inside: nothing of the server's.
constexpr const char* kEnvironment[] = {"PATH=/usr/local/bin:/usr/bin:/bin", "HOME=/tmp",
                                        "TMPDIR=/tmp", "LANG=C.UTF-8", nullptr};
// The host's top-level folders that are links into /usr on a merged-/usr system and
// folders of their own elsewhere.
constexpr const char* kRootLinks[] = {"/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"};
// What any dynamically linked program reads from /etc.
constexpr const char* kBaseSystemPaths[] = {"/etc/ld.so.cache", "/etc/alternatives"};

// A descriptor this process owns, closed when it goes.
class Descriptor {
  public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor() { Reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd; }
    // Gives the descriptor up without closing it.
    void Release() { fd = -1; }
    void Reset(int to = -1) {
        if (fd >= 0) ::close(fd);
        fd = to;
    }
    // Moves the descriptor to kFirstPrivateFd or above.
    bool Lift() {
        if (fd < 0 || fd >= kFirstPrivateFd) return fd >= 0;
        const int lifted = ::fcntl(fd, F_DUPFD_CLOEXEC, kFirstPrivateFd);
        Reset(lifted);
        return fd >= 0;
    }

  private:
    int fd = -1;
};

std::string Errno(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

std::string FirstLineOf(const std::string& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// RLIMIT_CPU in whole seconds: a second above the limit, so that the measured time, not
// the kernel's rounding, decides. The command is the first process of its namespace,
// which SIGXCPU does not reach: the hard limit's SIGKILL ends it.
std::string CpuLimit(milliseconds cpu) {
    const std::string seconds = std::to_string((cpu.count() + 999) / 1000 + 1);
    return "--cpu=" + seconds + ":" + seconds;
}

std::vector<std::string> Arguments(const SandboxJob& job) {
    const SandboxLimits& limits = job.limits;
    std::vector<std::string> a = {Sandbox::kBubblewrap,
                                  "--unshare-all",
                                  "--unshare-user",
                                  "--uid",
                                  kSandboxUser,
                                  "--gid",
                                  kSandboxUser,
                                  "--hostname",
                                  "box",
                                  "--as-pid-1",
                                  "--die-with-parent",
                                  "--new-session",
                                  "--cap-drop",
                                  "ALL",
                                  "--ro-bind",
                                  "/usr",
                                  "/usr"};
    for (const char* root : kRootLinks) {
        struct stat st {};
        if (::lstat(root, &st) != 0) continue;
        if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t n = ::readlink(root, target, sizeof target - 1);
            if (n <= 0) continue;
            a.insert(a.end(),
                     {"--symlink", std::string(target, static_cast<std::size_t>(n)), root});
        } else if (S_ISDIR(st.st_mode)) {
            a.insert(a.end(), {"--ro-bind", root, root});
        }
    }
    for (const char* path : kBaseSystemPaths) a.insert(a.end(), {"--ro-bind-try", path, path});
    for (const std::string& path : job.systemPaths)
        a.insert(a.end(), {"--ro-bind-try", path, path});
    a.insert(a.end(), {"--proc", "/proc", "--dev", "/dev", "--size",
                       std::to_string(limits.tmpBytes), "--tmpfs", "/tmp"});
    for (const SandboxMount& m : job.mounts) {
        a.insert(a.end(), {m.writable ? "--bind" : "--ro-bind", m.outside, m.inside});
    }
    // The sandbox's own root and /dev are tmpfs of no set size: read-only, so that
    // nothing but the bounded /tmp and the job's writable mounts takes a byte.
    a.insert(a.end(), {"--remount-ro", "/dev", "--remount-ro", "/"});
    a.insert(a.end(), {"--chdir", job.workingFolder, "--seccomp", std::to_string(kSeccompFd),
                       "--json-status-fd", std::to_string(kStatusFd), "--", Sandbox::kPrlimit,
                       CpuLimit(limits.cpu), "--fsize=" + std::to_string(limits.fileBytes),
                       "--nofile=" + std::to_string(limits.openFiles),
                       "--nproc=" + std::to_string(limits.tasks), "--core=0"});
    if (limits.memoryBytes > 0) {
        a.push_back("--as=" + std::to_string(limits.memoryBytes));
        a.push_back("--stack=" + std::to_string(limits.memoryBytes));
    }
    a.push_back("--");
    a.insert(a.end(), job.command.begin(), job.command.end());
    return a;
}

// Waits for `pid` to end, killing its process group at `deadline` or on `cancel`; returns
// why it ended when it was killed (Exited otherwise).
SandboxResult::End Watch(pid_t pid, Clock::time_point deadline, const std::atomic<bool>* cancel) {
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    for (;;) {
        const auto now = Clock::now();
        SandboxResult::End killed = SandboxResult::End::Exited;
        if (cancel != nullptr && cancel->load()) killed = SandboxResult::End::Cancelled;
        if (now >= deadline) killed = SandboxResult::End::WallClock;
        if (killed != SandboxResult::End::Exited) {
            // The process group: the launcher and bubblewrap, whatever stage it is at.
            ::kill(-pid, SIGKILL);
            if (pidfd >= 0) ::close(pidfd);
            return killed;
        }
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - now);
        const int wait = static_cast<int>(std::min(left, Sandbox::kWatchInterval).count()) + 1;
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            if (::poll(&p, 1, wait) > 0) break;
        } else {
            // No pidfd (a kernel before 5.3): a look at the child every few milliseconds.
            siginfo_t info{};
            if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid == pid) {
                break;
            }
            ::usleep(5000);
        }
    }
    if (pidfd >= 0) ::close(pidfd);
    return SandboxResult::End::Exited;
}

bool OpenOutput(const std::string& path, Descriptor& fd, std::string& error) {
    fd.Reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (fd.Get() < 0 || !fd.Lift()) {
        error = Errno("cannot create " + path);
        return false;
    }
    return true;
}

}  // namespace

bool Sandbox::Check(std::string& why) {
    if (::access(kBubblewrap, X_OK) != 0) {
        why = std::string(kBubblewrap) +
              " is missing: install bubblewrap (apt install bubblewrap), which makes the "
              "sandbox solutions run in";
        return false;
    }
    if (::access(kPrlimit, X_OK) != 0) {
        why = std::string(kPrlimit) + " is missing: install util-linux";
        return false;
    }
    char folder[] = "/tmp/kelvara-sandbox-check-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        why = Errno("cannot make a folder in /tmp");
        return false;
    }
    SandboxJob job;
    job.command = {"/usr/bin/true"};
    job.errors = std::string(folder) + "/errors";
    job.output = job.errors;
    const SandboxResult result = Run(job);
    const std::string said = FirstLineOf(job.errors);
    ::unlink(job.errors.c_str());
    ::rmdir(folder);
    if (result.end == SandboxResult::End::Exited && result.exitCode == 0) return true;
    why = "bubblewrap cannot make a sandbox here (" + (result.error.empty() ? said : result.error) +
          "): the kernel must allow unprivileged user namespaces (sysctl "
          "kernel.unprivileged_userns_clone=1; on Ubuntu also "
          "kernel.apparmor_restrict_unprivileged_userns=0), and inside a container the "
          "container must allow them too";
    return false;
}

namespace {

// The launcher's program, in a sealed memory file made once for the process; -1 when it
// cannot be made (the judge then starts bubblewrap itself).
int LauncherFile() {
    static const int file = [] {
        Descriptor fd(static_cast<int>(
            ::memfd_create("kelvara-box-launcher", MFD_CLOEXEC | MFD_ALLOW_SEALING)));
        if (fd.Get() < 0 || !fd.Lift()) return -1;
        std::size_t written = 0;
        while (written < kBoxLauncherSize) {
            const ssize_t n = ::write(fd.Get(), kBoxLauncher + written, kBoxLauncherSize - written);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return -1;
            written += static_cast<std::size_t>(n);
        }
        if (::fcntl(fd.Get(), F_ADD_SEALS,
                    F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
            return -1;
        }
        const int kept = fd.Get();
        fd.Release();
        return kept;
    }();
    return file;
}

// The launcher's line: the CPU time and peak memory of the sandbox, its own of them
// left out; false when it wrote none.
bool ReadReport(int report, milliseconds& cpu, std::int64_t& peakBytes) {
    char line[128];
    ssize_t n;
    while ((n = ::read(report, line, sizeof line - 1)) < 0 && errno == EINTR) {
    }
    if (n <= 0) return false;
    line[n] = '\0';
    long long user = 0, system = 0, maxrss = 0;
    if (std::sscanf(line, "%lld %lld %lld", &user, &system, &maxrss) != 3) return false;
    cpu = std::chrono::duration_cast<milliseconds>(std::chrono::microseconds(user + system));
    peakBytes = maxrss * 1024;
    return true;
}

// The first entry of a watched folder that was opened or read, from the events queued
// on `watches`; empty when none was.
std::string TrippedEntry(int watches) {
    alignas(inotify_event) char buffer[16 * 1024];
    ssize_t n;
    while ((n = ::read(watches, buffer, sizeof buffer)) > 0) {
        for (char* at = buffer; at < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            // An event without a name is the folder's own: bubblewrap mounting it.
            if (event->len > 0 && event->name[0] != '\0') return event->name;
            at += sizeof(inotify_event) + event->len;
        }
    }
    return {};
}

}  // namespace

SandboxResult Sandbox::Run(const SandboxJob& job, const std::atomic<bool>* cancel) {
    SandboxResult result;
    Descriptor watches;
    if (!job.tripwires.empty()) {
        watches.Reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        if (watches.Get() < 0 || !watches.Lift()) {
            result.error = Errno("cannot watch the folders outside the sandbox");
            return result;
        }
        for (const std::string& folder : job.tripwires) {
            if (::inotify_add_watch(watches.Get(), folder.c_str(),
                                    IN_OPEN | IN_ACCESS | IN_ONLYDIR) < 0) {
                result.error = Errno("cannot watch " + folder);
                return result;
            }
        }
    }
    Descriptor seccomp(SeccompFilter::Open(job.policy, result.error));
    if (!seccomp.Lift()) {
        if (result.error.empty()) result.error = Errno("cannot place the seccomp filter");
        return result;
    }
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        result.error = Errno("cannot make a pipe");
        return result;
    }
    Descriptor statusRead(pipeEnds[0]), statusWrite(pipeEnds[1]);
    Descriptor input(
        ::open(job.input.empty() ? "/dev/null" : job.input.c_str(), O_RDONLY | O_CLOEXEC));
    if (!statusRead.Lift() || !statusWrite.Lift() || input.Get() < 0 || !input.Lift()) {
        result.error = Errno("cannot open " + (job.input.empty() ? "/dev/null" : job.input));
        return result;
    }
    Descriptor output, errors;
    if (!OpenOutput(job.output, output, result.error)) return result;
    if (job.errors != job.output && !OpenOutput(job.errors, errors, result.error)) return result;
    const int errorsFd = job.errors == job.output ? output.Get() : errors.Get();

    int reportEnds[2];
    if (::pipe2(reportEnds, O_CLOEXEC) != 0) {
        result.error = Errno("cannot make a pipe");
        return result;
    }
    Descriptor reportRead(reportEnds[0]), reportWrite(reportEnds[1]);
    if (!reportRead.Lift() || !reportWrite.Lift()) {
        result.error = Errno("cannot make a pipe");
        return result;
    }
    const int launcher = LauncherFile();

    const std::vector<std::string> arguments = Arguments(job);
    const std::string launcherPath = "/proc/self/fd/" + std::to_string(kLauncherFd);
    const std::string reportNumber = std::to_string(kReportFd);
    const std::string parent = std::to_string(::getpid());
    std::vector<char*> argv;
    if (launcher >= 0) {
        argv.push_back(const_cast<char*>(launcherPath.c_str()));
        argv.push_back(const_cast<char*>(reportNumber.c_str()));
        argv.push_back(const_cast<char*>(parent.c_str()));
    }
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input.Get(), 0);
    posix_spawn_file_actions_adddup2(&actions, output.Get(), 1);
    posix_spawn_file_actions_adddup2(&actions, errorsFd, 2);
    posix_spawn_file_actions_adddup2(&actions, seccomp.Get(), kSeccompFd);
    posix_spawn_file_actions_adddup2(&actions, statusWrite.Get(), kStatusFd);
    if (launcher >= 0) {
        posix_spawn_file_actions_adddup2(&actions, reportWrite.Get(), kReportFd);
        posix_spawn_file_actions_adddup2(&actions, launcher, kLauncherFd);
    }
    posix_spawn_file_actions_addclosefrom_np(&actions,
                                             (launcher >= 0 ? kLauncherFd : kStatusFd) + 1);
    // The server blocks the signals it waits for; the sandbox starts with none blocked
    // or ignored, in a process group of its own.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    const auto started = Clock::now();
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(),
                                      const_cast<char* const*>(kEnvironment));
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    statusWrite.Reset();
    reportWrite.Reset();
    if (spawned != 0) {
        result.error = std::string("cannot start ") + kBubblewrap + ": " + std::strerror(spawned);
        return result;
    }
    input.Reset();
    output.Reset();
    errors.Reset();
    seccomp.Reset();

    const SandboxResult::End killed = Watch(pid, started + job.limits.wall, cancel);
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    result.wall = std::chrono::duration_cast<milliseconds>(Clock::now() - started);
    result.cpu = std::chrono::duration_cast<milliseconds>(
        std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
        std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec));
    result.peakMemoryBytes = static_cast<std::int64_t>(usage.ru_maxrss) * 1024;
    // The launcher's figures leave out its own peak, which is the judge's size.
    if (launcher >= 0) ReadReport(reportRead.Get(), result.cpu, result.peakMemoryBytes);
    if (watches.Get() >= 0) result.tripped = TrippedEntry(watches.Get());

    // bubblewrap writes a "child-pid" line once the sandbox is made: without it, its own
    // words on standard error say what went wrong.
    std::string statusText;
    char buffer[1024];
    ssize_t n;
    while ((n = ::read(statusRead.Get(), buffer, sizeof buffer)) > 0) {
        statusText.append(buffer, static_cast<std::size_t>(n));
    }
    if (killed != SandboxResult::End::Exited) {
        result.end = killed;
        return result;
    }
    if (statusText.find("\"child-pid\"") == std::string::npos) {
        result.end = SandboxResult::End::NotStarted;
        const std::string said = FirstLineOf(job.errors);
        result.error = said.empty() ? "bubblewrap did not start the sandbox" : said;
        return result;
    }
    // bubblewrap ends with the command's exit code, or 128 plus the signal that killed it.
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (code > 128 && code < 128 + NSIG) {
        result.end = SandboxResult::End::Signalled;
        result.signal = code - 128;
    } else {
        result.end = SandboxResult::End::Exited;
        result.exitCode = code;
    }
    return result;
}

}  // namespace kelvara::judge
