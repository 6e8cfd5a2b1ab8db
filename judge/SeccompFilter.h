#pragma once

#include <string>

namespace kelvara::judge {

// What a sandboxed program may do beyond computing: a compiler starts processes (cc1,
// as, ld), a solution may not.
enum class SandboxPolicy { Build, Run };

// The seccomp program bubblewrap loads before it starts the sandbox's command
// (`bwrap --seccomp FD`). Every policy kills the whole process with SIGSYS on a call
// that opens a socket, traces, mounts, makes namespaces, loads kernel code, or talks to
// the kernel's key store; Run also kills on a new process (fork, vfork, clone without
// CLONE_THREAD). Threads stay allowed: a Java run needs them. clone3 fails with ENOSYS
// (its flags are behind a pointer a filter cannot read), so that the C library falls
// back to clone, which the filter can read. A call of another architecture's table (the
// 32-bit one on x86-64) kills too.
class SeccompFilter {
  public:
    // A sealed memory file holding the compiled filter for `policy`, at offset 0 and
    // close-on-exec; -1 with `error` set when libseccomp refuses.
    static int Open(SandboxPolicy policy, std::string& error);
};

}  // namespace kelvara::judge
