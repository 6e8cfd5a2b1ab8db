#include "judge/SeccompFilter.h"

#include <fcntl.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace kelvara::judge {
namespace {

// Calls no solution and no compiler needs, each a way out of the sandbox or into the
// kernel's less-trodden paths.
constexpr const char* kForbiddenAlways[] = {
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
// Memory that no address-space limit counts.
constexpr const char* kRefusedMemory[] = {"shmget", "msgget", "semget", "memfd_create",
                                          "memfd_secret"};
// fcntl's commands that take a lock.
constexpr int kLockCommands[] = {F_SETLK, F_SETLKW, F_OFD_SETLK, F_OFD_SETLKW};
// clone's flags that make a namespace.
constexpr unsigned long kNamespaceFlags[] = {CLONE_NEWNS,  CLONE_NEWCGROUP, CLONE_NEWUTS,
                                             CLONE_NEWIPC, CLONE_NEWUSER,   CLONE_NEWPID,
                                             CLONE_NEWNET};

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

int SeccompFilter::Open(SandboxPolicy policy, long long memoryBytes, std::string& error) {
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
        if (!Add(filter, SCMP_ACT_NOTIFY, name, error)) return -1;
    }
    // A socket's family is its first argument.
    const scmp_arg_cmp notUnix = SCMP_A0(SCMP_CMP_NE, AF_UNIX);
    const std::uint32_t otherSocket =
        policy == SandboxPolicy::Build ? SCMP_ACT_ERRNO(EACCES) : SCMP_ACT_NOTIFY;
    for (const char* name : {"socket", "socketpair"}) {
        if (!Add(filter, otherSocket, name, error, 1, &notUnix)) return -1;
    }
    for (const char* name : kRefusedMemory) {
        if (!Add(filter, SCMP_ACT_ERRNO(EPERM), name, error)) return -1;
    }
    if (!Add(filter, SCMP_ACT_ERRNO(ENOLCK), "flock", error)) return -1;
    for (const int command : kLockCommands) {
        const scmp_arg_cmp lock = SCMP_A1(SCMP_CMP_EQ, static_cast<scmp_datum_t>(command));
        if (!Add(filter, SCMP_ACT_ERRNO(ENOLCK), "fcntl", error, 1, &lock)) return -1;
    }
    if (!Add(filter, SCMP_ACT_ERRNO(ENOSYS), "clone3", error)) return -1;
    if (memoryBytes > 0) {
        const auto watched = static_cast<scmp_datum_t>(memoryBytes / kWatchedAllocationShare);
        // mmap's length is its second argument, mremap's new length its third.
        const scmp_arg_cmp mapped = SCMP_A1(SCMP_CMP_GE, watched);
        const scmp_arg_cmp remapped = SCMP_A2(SCMP_CMP_GE, watched);
        if (!Add(filter, SCMP_ACT_NOTIFY, "mmap", error, 1, &mapped) ||
            !Add(filter, SCMP_ACT_NOTIFY, "mremap", error, 1, &remapped)) {
            return -1;
        }
    }
    // clone's first argument is its flags on x86-64 and arm64 alike.
    for (const unsigned long flag : kNamespaceFlags) {
        const scmp_arg_cmp made = SCMP_A0(SCMP_CMP_MASKED_EQ, flag, flag);
        if (!Add(filter, SCMP_ACT_NOTIFY, "clone", error, 1, &made)) return -1;
    }
    if (policy == SandboxPolicy::Run) {
        for (const char* name : kForbiddenInRuns) {
            if (!Add(filter, SCMP_ACT_NOTIFY, name, error)) return -1;
        }
        const scmp_arg_cmp noThread = SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0);
        if (!Add(filter, SCMP_ACT_NOTIFY, "clone", error, 1, &noThread)) return -1;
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

std::string SeccompFilter::CallName(int number) {
    char* name = seccomp_syscall_resolve_num_arch(SCMP_ARCH_NATIVE, number);
    if (name == nullptr) return "call " + std::to_string(number);
    std::string text = name;
    std::free(name);
    return text;
}

}  // namespace kelvara::judge
