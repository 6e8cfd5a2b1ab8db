#pragma once

#include <string>

namespace kelvara::test {

// The file's bytes, unchanged; empty when it is missing or cannot be read.
std::string ReadFile(const std::string& path);

}  // namespace kelvara::test
