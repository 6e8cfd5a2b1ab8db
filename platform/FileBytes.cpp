/*
 * Reads and writes whole files through POSIX calls, turning errno into text at the point of
 * failure. Reading checks the type and size on the open descriptor, then reads to the real end in
 * case the size has changed. Writing settles the real target first, fills a temporary file beside
 * it and renames that into place as the last step.
 */
#include "platform/FileBytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "net/SystemError.h"

namespace kelvara {
namespace {

// Closes the descriptor on every return path; setting `fd` to -1 hands the closing back to the
// caller.
struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

// write() may take only part of the bytes, so the rest is offered again until none is left; a call
// interrupted by a signal is repeated.
bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

mode_t NewFileMode() {
    // The umask can only be read by setting it; this runs on the one thread that
    // creates files.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // With a umask of 022 this gives 0644.
    return 0666 & ~mask;
}

}  // namespace

bool ReadFileBytes(const std::string& path, std::size_t maxBytes, std::string& bytes,
                   std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = SystemErrorText(errno);
        return false;
    }
    FdCloser closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = SystemErrorText(errno);
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        error = "it is a folder, not a file";
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = "it is not a regular file";
        return false;
    }
    if (static_cast<std::size_t>(info.st_size) > maxBytes) {
        error = "the file has " + std::to_string(info.st_size) +
                " bytes, more than a solution can carry (" + std::to_string(maxBytes) + " bytes)";
        return false;
    }
    std::string content;
    content.resize(static_cast<std::size_t>(info.st_size));
    std::size_t filled = 0;
    while (true) {
        // A 100-byte file fills its buffer exactly, which then grows to 4196 so that the next read
        // can report the end. Growth stops once the buffer exceeds the limit, so it never holds
        // more than maxBytes + 4096 bytes.
        if (filled == content.size()) {
            // The file may have grown since fstat: read on until its end, within the limit.
            if (content.size() > maxBytes) break;
            content.resize(content.size() + 4096);
        }
        const ssize_t got = ::read(fd, content.data() + filled, content.size() - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            error = SystemErrorText(errno);
            return false;
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    content.resize(filled);
    if (content.size() > maxBytes) {
        error = "the file grew beyond what a solution can carry (" + std::to_string(maxBytes) +
                " bytes)";
        return false;
    }
    // `bytes` is touched only here, so a failed read leaves the caller's content as it was.
    bytes = std::move(content);
    return true;
}

bool WriteFileBytes(const std::string& path, std::string_view bytes, std::string& error) {
    std::string target = path;
    struct stat info {};
    bool existed = false;
    // rename() would replace the link itself, so the link is resolved before any name is derived
    // from the path.
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                             &std::free);
        if (resolved) target = resolved.get();
    }
    if (::stat(target.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            error = "it is a folder, not a file";
            return false;
        }
        existed = true;
    }

    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    // Same folder, because rename() cannot cross file systems: "docs/a.txt" gives
    // "docs/.a.txt.kelvara-XXXXXX", and a bare "a.txt" gives "./.a.txt.kelvara-XXXXXX".
    std::string temporary =
        folder + (slash == std::string::npos ? "/" : "") + "." + name + ".kelvara-XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        error = SystemErrorText(errno);
        return false;
    }
    FdCloser closer{fd};
    const mode_t mode = existed ? (info.st_mode & 07777) : NewFileMode();
    // mkostemp creates the file readable by its owner alone, hence the fchmod. The flush must come
    // before the rename, or a crash could leave the new name on incomplete data.
    if (!WriteAll(fd, bytes) || ::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) {
        // Taken before unlink, which may overwrite errno.
        error = SystemErrorText(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    // Closed by hand so that a late write error is noticed; the guard is disarmed first, since
    // closing the same number twice could hit a descriptor opened meanwhile.
    closer.fd = -1;
    if (::close(fd) != 0 || ::rename(temporary.c_str(), target.c_str()) != 0) {
        error = SystemErrorText(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace kelvara
