#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kelvara::bench {

// Where a started program's standard streams go: a descriptor of ours (kept open here,
// duplicated into the program), or -1 for /dev/null.
struct ProgramStreams {
    int in = -1;
    int out = -1;
    int err = -1;
};

// Starts `argv[0]` with `argv` and `streams`, in `folder` (empty: this process's). Its
// process id, or -1 when it could not start.
pid_t SpawnProgram(const std::vector<std::string>& argv, ProgramStreams streams,
                   const std::string& folder = std::string());

}  // namespace kelvara::bench
