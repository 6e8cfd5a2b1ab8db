/*
 * Reads a whole file in binary mode; a failed open yields an empty string.
 */
#include "support/ReadFile.h"

#include <fstream>
#include <iterator>

namespace kelvara::test {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace kelvara::test
