#pragma once

#include <string>

namespace kelvara {

// Starts `program` (a path, found from `workingDirectory` when relative) in
// `workingDirectory` with no arguments, the caller's environment, standard input from
// /dev/null, the caller's standard output and error, and no other descriptor. Does not
// wait for it; a thread of its own reaps it when it ends, so it never lingers as a
// zombie. False when it could not be started.
bool StartDetachedProcess(const std::string& program, const std::string& workingDirectory);

}  // namespace kelvara
