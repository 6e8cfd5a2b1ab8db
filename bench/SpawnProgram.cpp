/*
 * Describes the child's streams and working folder as a list of file actions, then lets
 * posix_spawn apply them and start the program with this process's environment.
 */
#include "bench/SpawnProgram.h"

#include <fcntl.h>
#include <spawn.h>

extern char** environ;

namespace kelvara::bench {

pid_t SpawnProgram(const std::vector<std::string>& argv, ProgramStreams streams,
                   const std::string& folder) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const int wanted[] = {streams.in, streams.out, streams.err};
    for (int fd = 0; fd < 3; ++fd) {
        if (wanted[fd] >= 0) {
            posix_spawn_file_actions_adddup2(&actions, wanted[fd], fd);
        } else {
            posix_spawn_file_actions_addopen(&actions, fd, "/dev/null",
                                             fd == 0 ? O_RDONLY : O_WRONLY, 0);
        }
    }
    // File actions run before the program is executed, so a relative argv[0] is looked up from
    // `folder`.
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<char*> args;
    // These pointers borrow the strings in `argv`; the list must end with a null pointer.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

}  // namespace kelvara::bench
