#include "judge/JudgeFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace kelvara::judge {

namespace {

// Appends at most `limit` bytes of `fd` to `bytes`; false when a read failed.
bool ReadUpTo(int fd, std::size_t limit, std::string& bytes) {
    char buffer[65536];
    while (bytes.size() < limit) {
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, limit - bytes.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

std::string ReadPrefix(const std::string& path, std::size_t limit) {
    std::string bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return bytes;
    ReadUpTo(fd, limit, bytes);
    ::close(fd);
    return bytes;
}

bool ReadWhole(const std::string& path, std::string& bytes, std::string& error) {
    bytes.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const bool read = fd >= 0 && ReadUpTo(fd, static_cast<std::size_t>(-1), bytes);
    if (!read) error = "cannot read " + path + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return read;
}

bool LargerThan(const std::string& path, std::size_t limit) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && static_cast<std::size_t>(st.st_size) > limit;
}

std::string MakeWorkFolder(const std::string& parent, std::string& error) {
    std::string name = parent + "/j-XXXXXX";
    if (::mkdtemp(name.data()) == nullptr) {
        error = "cannot make a folder in " + parent + ": " + std::strerror(errno);
        return {};
    }
    return name;
}

bool WriteWhole(const std::string& path, const std::string& bytes, std::string& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::size_t done = 0;
    while (fd >= 0 && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    const bool whole = fd >= 0 && done == bytes.size();
    if (!whole) error = "cannot write " + path + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return whole;
}

void RemoveTree(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

std::string MissingFile(const TestCase& test) {
    for (const std::string* file : {&test.input, &test.answer}) {
        std::error_code failed;
        if (!file->empty() && !std::filesystem::is_regular_file(*file, failed)) return *file;
    }
    return {};
}

std::string MissingTestFile(const Problem& problem) {
    for (const TestCase& test : problem.tests) {
        if (std::string missing = MissingFile(test); !missing.empty()) return missing;
    }
    return {};
}

}  // namespace kelvara::judge
