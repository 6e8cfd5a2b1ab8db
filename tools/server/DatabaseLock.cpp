/*
 * Keeps a second server off a database by means of a lock file whose text names the holder. Take
 * opens the file, locks it without waiting and writes this process into it; Describe later
 * rewrites that text. If the lock is taken, the holder's text is read for the error message, which
 * works because flock does not stop reads. An fd of 0 or more means that the lock is held.
 */
#include "tools/server/DatabaseLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "tools/server/ServerLog.h"

namespace kelvara::server {
namespace {

// The holder's line is short; anything longer is not ours and is cut.
constexpr std::size_t kMaxHolderText = 512;

std::string ReadHolder(int fd) {
    char text[kMaxHolderText];
    const ssize_t n = ::pread(fd, text, sizeof text, 0);
    std::string holder(text, n > 0 ? static_cast<std::size_t>(n) : 0);
    while (!holder.empty() && (holder.back() == '\n' || holder.back() == '\0')) holder.pop_back();
    // Control characters become spaces, so the text stays on one line of the error message.
    for (char& c : holder) {
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    }
    return holder;
}

}  // namespace

DatabaseLock::DatabaseLock(std::string database)
    : databasePath(std::move(database)), path(databasePath + ".lock") {}

DatabaseLock::~DatabaseLock() {
    if (fd >= 0) ::close(fd);
}

bool DatabaseLock::Take(std::string& error) {
    if (fd >= 0) return true;
    // Without O_CLOEXEC a program started by the server would inherit the descriptor and could
    // hold the lock after the server ends.
    const int opened = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (opened < 0) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    if (::flock(opened, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, because ReadHolder and close may change errno.
        const int why = errno;
        const std::string holder = ReadHolder(opened);
        ::close(opened);
        if (why != EWOULDBLOCK) {
            error = "cannot lock " + path + ": " + std::strerror(why);
            return false;
        }
        error = databasePath + " is served by another kelvara-server already (" +
                (holder.empty() ? std::string("its lock is ") + path : holder) +
                "); one server serves a database: stop that one first, or give this "
                "contest a database of its own (database = FILE)";
        return false;
    }
    fd = opened;
    WriteHolder("");
    return true;
}

void DatabaseLock::Describe(const std::string& what) {
    if (fd >= 0) WriteHolder(what);
}

void DatabaseLock::WriteHolder(const std::string& what) {
    std::string text =
        "pid " + std::to_string(::getpid()) + ", since " + ServerLog::DateTime(std::time(nullptr));
    if (!what.empty()) text += ", " + what;
    // At most 511 characters and the newline, the 512 bytes that ReadHolder reads.
    text = text.substr(0, kMaxHolderText - 1) + "\n";
    // Only this process writes while it holds the lock; a failure costs only the words.
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const ssize_t n = ::pwrite(fd, text.data(), text.size(), 0);
    }
}

}  // namespace kelvara::server
