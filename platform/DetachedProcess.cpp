/*
 * Launches a program with posix_spawn and leaves a detached thread to collect its exit status, so
 * the caller neither blocks nor keeps a handle to the child.
 */
#include "platform/DetachedProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace kelvara {
namespace {

// Owns the spawn attributes for one call.
class SpawnActions {
  public:
    SpawnActions() { ok = posix_spawn_file_actions_init(&actions) == 0; }
    ~SpawnActions() {
        if (ok) posix_spawn_file_actions_destroy(&actions);
    }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;

    bool ok = false;
    posix_spawn_file_actions_t actions;
};

}  // namespace

bool StartDetachedProcess(const std::string& program, const std::string& workingDirectory) {
    SpawnActions spawn;
    if (!spawn.ok) return false;
    posix_spawn_file_actions_t* actions = &spawn.actions;
    // The child applies these in the order added, before it loads the program; the directory
    // change therefore decides where a relative program path is looked up.
    if (posix_spawn_file_actions_addopen(actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) != 0 ||
        posix_spawn_file_actions_addclosefrom_np(actions, STDERR_FILENO + 1) != 0 ||
        posix_spawn_file_actions_addchdir_np(actions, workingDirectory.c_str()) != 0) {
        return false;
    }
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), actions, nullptr, argv, environ) != 0) return false;
    // The pid is captured by value because the function returns while the thread still waits; a
    // wait cut short by a signal is repeated.
    std::thread([pid] {
        while (waitpid(pid, nullptr, 0) == -1 && errno == EINTR) {
        }
    }).detach();
    return true;
}

}  // namespace kelvara
