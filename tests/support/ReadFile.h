#pragma once

#include <string>

namespace kelvara::test {

// The file's bytes, unchanged; empty when it is missing or cannot be read.
std::string ReadFile(const std::string& path);
// A file of /proc, as far as it could be read: nothing once its process has gone, where
// a stream's read would throw.
std::string ReadProcFile(const std::string& path);

}  // namespace kelvara::test
