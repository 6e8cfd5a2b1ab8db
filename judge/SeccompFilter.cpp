#include "judge/SeccompFilter.h"

#include <fcntl.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace kelvara::judge {
namespace {

// Calls no solution and no compiler needs, each a way out of the sandbox or into the
// kernel's less-trodden paths.
constexpr const char* kForbiddenAlways[] = {
    "socket",
    "socketpair",
    "ptrace",
    "process_vm_readv",
    "process_vm_writev",
    "mount",
    "umount2",
    "fsopen",
    "fsmount",
    "fsconfig",
    "fspick",
    "move_mount",
    "open_tree",
    "pivot_root",
    "chroot",
    "unshare",
    "setns",
    "kexec_load",
    "kexec_file_load",
    "init_module",
    "finit_module",
    "delete_module",
    "bpf",
    "perf_event_open",
    "keyctl",
    "add_key",
    "request_key",
    "userfaultfd",
    "io_uring_setup",
    "acct",
    "swapon",
    "swapoff",
    "reboot",
    "quotactl",
    "name_to_handle_at",
    "open_by_handle_at",
    "lookup_dcookie",
    "syslog",
};
// A new process: a solution works alone.
constexpr const char* kForbiddenInRuns[] = {"fork", "vfork"};

struct ContextRelease {
    void operator()(scmp_filter_ctx context) const { seccomp_release(context); }
};

bool Add(scmp_filter_ctx context, std::uint32_t action, const char* name, std::string& error,
         unsigned count = 0, const scmp_arg_cmp* comparisons = nullptr) {
    const int call = seccomp_syscall_resolve_name(name);
    if (call == __NR_SCMP_ERROR) return true;  // not a call of this architecture
    const int rc = seccomp_rule_add_array(context, action, call, count, comparisons);
    if (rc == 0) return true;
    error = std::string("seccomp cannot filter ") + name + ": " + std::strerror(-rc);
    return false;
}

}  // namespace

int SeccompFilter::Open(SandboxPolicy policy, std::string& error) {
    std::unique_ptr<void, ContextRelease> context(seccomp_init(SCMP_ACT_ALLOW));
    if (!context) {
        error = "seccomp_init failed";
        return -1;
    }
    scmp_filter_ctx filter = context.get();
    if (seccomp_attr_set(filter, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS) != 0) {
        error = "seccomp cannot refuse other architectures";
        return -1;
    }
    for (const char* name : kForbiddenAlways) {
        if (!Add(filter, SCMP_ACT_KILL_PROCESS, name, error)) return -1;
    }
    if (!Add(filter, SCMP_ACT_ERRNO(ENOSYS), "clone3", error)) return -1;
    if (policy == SandboxPolicy::Run) {
        for (const char* name : kForbiddenInRuns) {
            if (!Add(filter, SCMP_ACT_KILL_PROCESS, name, error)) return -1;
        }
        // clone's first argument is its flags on x86-64 and arm64 alike.
        const scmp_arg_cmp noThread = SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0);
        if (!Add(filter, SCMP_ACT_KILL_PROCESS, "clone", error, 1, &noThread)) return -1;
    }
    const int fd = memfd_create("kelvara-seccomp", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        error = std::string("memfd_create: ") + std::strerror(errno);
        return -1;
    }
    const int rc = seccomp_export_bpf(filter, fd);
    if (rc != 0 || ::lseek(fd, 0, SEEK_SET) != 0 ||
        ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        error =
            std::string("cannot write the seccomp filter: ") + std::strerror(rc != 0 ? -rc : errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace kelvara::judge
