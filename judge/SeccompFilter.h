#pragma once

#include <string>

namespace kelvara::judge {

// What a sandboxed program may do beyond computing: a compiler starts processes (cc1,
// as, ld), a solution may not.
enum class SandboxPolicy { Build, Run };

// The seccomp program the sandbox's first process loads before it starts the command.
// Forbidden calls are handed to that process (SECCOMP_RET_USER_NOTIF), which kills
// everything inside and names the call: in every policy, a socket of any family but
// the Unix one (whose peers can only be inside the sandbox's own empty network
// namespace), a trace, a mount, a new namespace (unshare, setns, clone with a
// namespace flag), kernel code, the kernel's key store; in Run also a new process
// (fork, vfork, clone without CLONE_THREAD). Threads stay allowed: a Java run needs
// them. Refused with an error, so that a program carries on: memory outside the
// address space (System V shared memory, message queues and semaphores, memory files:
// EPERM), file locks (flock and fcntl's: ENOLCK; a lock on a shared file of /usr would
// be a channel between two runs, and a filter cannot tell whose file a descriptor is),
// and clone3 (ENOSYS: its flags are behind a pointer a filter cannot read, so the C
// library falls back to clone, which the filter can read). In Build a socket of another
// family fails with EACCES instead of killing: a JVM's compiler asks for an Internet
// one as it starts. A call of another architecture's table (the 32-bit one on x86-64) kills with
// SIGSYS.
// A large allocation (mmap or mremap of at least a share of the memory limit) is handed
// to the first process too, which lets it run and notes whether it asked for more than
// the limit leaves: the measure of a run that failed for want of memory.
class SeccompFilter {
  public:
    // The share of the memory limit from which an allocation is looked at: few are this
    // large, so looking costs nothing a run would notice.
    static constexpr long long kWatchedAllocationShare = 16;

    // A sealed memory file holding the compiled filter for `policy`, at offset 0 and
    // close-on-exec; -1 with `error` set when libseccomp refuses. `memoryBytes` is the
    // run's address-space limit (0: none, and no allocation is looked at).
    static int Open(SandboxPolicy policy, long long memoryBytes, std::string& error);
    // The name of call `number` of this machine's table ("call 999" when unknown).
    static std::string CallName(int number);
};

}  // namespace kelvara::judge
