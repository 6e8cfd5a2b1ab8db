/*
 * Makes a uniquely named directory for a test and deletes it with its contents when the object
 * goes.
 */
#include "support/TempDir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace kelvara::test {

TempDir::TempDir(bool enter) {
    std::string pattern = (std::filesystem::temp_directory_path() / "kelvara-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real name afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = pattern;
    if (enter) {
        previous = std::filesystem::current_path().string();
        std::filesystem::current_path(path);
    }
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Steps back out before the deletion. Errors go to a code, since an exception leaving a
    // destructor ends the program.
    if (!previous.empty()) std::filesystem::current_path(previous, ignored);
    std::filesystem::remove_all(path, ignored);
}

void TempDir::Write(const std::string& name, const std::string& content) const {
    std::ofstream out(File(name), std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

}  // namespace kelvara::test
