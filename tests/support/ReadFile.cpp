/*
 * Reads whole files and lists process ids, turning failures into empty or shorter results instead
 * of exceptions.
 */
#include "support/ReadFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace kelvara::test {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A stream that failed to open yields no characters, hence the empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string ReadProcFile(const std::string& path) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    ssize_t n;
    // Both the end and an error stop the loop, keeping the bytes read before it.
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

std::vector<pid_t> ProcessIds() {
    std::vector<pid_t> ids;
    std::error_code failed;
    // The error_code forms do not throw on a failed step; the ids gathered so far are returned.
    for (std::filesystem::directory_iterator it("/proc", failed), last; !failed && it != last;
         it.increment(failed)) {
        const std::string name = it->path().filename().string();
        // Only all-digit names are processes: "1234" is kept, "self" is not.
        if (name.find_first_not_of("0123456789") == std::string::npos) {
            ids.push_back(static_cast<pid_t>(std::atoi(name.c_str())));
        }
    }
    return ids;
}

}  // namespace kelvara::test
