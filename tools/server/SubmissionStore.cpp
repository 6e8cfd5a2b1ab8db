/*
 * Writes each solution to a new file whose name starts with a number from a counter shared by all
 * threads. Only taking the number is locked, so a slow disk write holds up no other caller.
 */
#include "tools/server/SubmissionStore.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

namespace kelvara::server {

bool SubmissionStore::Create(std::string& error) const {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        error = "cannot create " + folder + ": " + ec.message();
        return false;
    }
    return true;
}

bool SubmissionStore::Store(const std::string& team, const std::string& task,
                            const std::string& compiler, const std::string& source,
                            std::string& fileName) {
    // The counter starts at 1 in each run, so a name may be taken already; each such clash uses up
    // one number and tries the next.
    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
        int number;
        {
            std::lock_guard<std::mutex> lock(mutex);
            number = nextNumber++;
        }
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "%06d", number);
        // Number 7, team "t1", task "A" and compiler "gcc" give "000007-t1-taskA-gcc.src".
        fileName = std::string(prefix) + "-" + team + "-task" + task + "-" + compiler + ".src";
        const std::string path = folder + "/" + fileName;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;  // left by an earlier run
            return false;
        }
        std::size_t written = 0;
        while (written < source.size()) {
            // A write may take only part of the data, or be interrupted by a signal before any of
            // it.
            const ssize_t n = ::write(fd, source.data() + written, source.size() - written);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            written += static_cast<std::size_t>(n);
        }
        const bool ok = written == source.size() && ::fsync(fd) == 0;
        ::close(fd);
        return ok;
    }
    return false;
}

}  // namespace kelvara::server
