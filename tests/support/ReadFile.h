#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kelvara::test {

// The file's bytes, unchanged; empty when it is missing or cannot be read.
std::string ReadFile(const std::string& path);
// A file of /proc, as far as it could be read: nothing once its process has gone, where
// a stream's read would throw.
std::string ReadProcFile(const std::string& path);
// The ids of every process on the machine now, read from /proc while processes come and
// go.
std::vector<pid_t> ProcessIds();

}  // namespace kelvara::test
