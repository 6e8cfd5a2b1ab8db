/*
 * Writes each submission's source into a folder as a file of its own. ExportSubmissions creates
 * the folder and walks the database; for each source FileName builds the name and WriteWhole puts
 * the bytes in place through a temporary file. A failed write makes the whole export fail, but
 * files already finished stay in the folder.
 */
#include "tools/server/SubmissionExport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "tools/server/ContestDatabase.h"

namespace kelvara::server {
namespace {

// Replaces every byte outside ASCII letters, digits, '-' and '_', so that an id cannot add a path
// separator: "a/b" becomes "a_b". Different ids can end up the same; the submission number in
// front tells their files apart.
std::string SafePart(const std::string& id) {
    std::string safe = id.empty() ? std::string("_") : id;
    for (char& c : safe) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) c = '_';
    }
    return safe;
}

std::string FileName(const ContestDatabase::Submission& s) {
    char number[24];
    // Padding makes names sort by number up to six digits: 42 becomes 000042. Longer numbers keep
    // all their digits.
    std::snprintf(number, sizeof number, "%06lld", static_cast<long long>(s.id));
    return std::string(number) + "-" + SafePart(s.team) + "-task" + SafePart(s.task) + "-" +
           SafePart(s.compiler) + ".src";
}

// Writes `bytes` to a temporary file beside `path`, syncs it and renames it into place.
bool WriteWhole(const std::string& path, const std::string& bytes, std::string& error) {
    const std::string temporary = path + ".part";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot create " + temporary + ": " + std::strerror(errno);
        return false;
    }
    std::size_t written = 0;
    // A write may take only part of the bytes, so the loop goes on from where it stopped, and
    // repeats a call that a signal interrupted.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    // Synced before the rename, so that the final name does not come to stand for data that has
    // not reached the disk.
    const bool whole = written == bytes.size() && ::fsync(fd) == 0;
    // Kept because close may change errno before the message is made.
    const int saved = errno;
    ::close(fd);
    if (!whole || ::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path + ": " + std::strerror(whole ? errno : saved);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace

bool ExportSubmissions(ContestDatabase& database, const std::string& folder, int& count,
                       std::string& error) {
    count = 0;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        error = "cannot create " + folder + ": " + ec.message();
        return false;
    }
    bool ok = true;
    const bool read = database.ForEachSource(
        [&](const ContestDatabase::Submission& s, const std::string& source) {
            // `ok` outlives the callback, so a failed write is still known after the walk,
            // whatever ForEachSource returns.
            ok = WriteWhole(folder + "/" + FileName(s), source, error);
            if (ok) ++count;
            return ok;
        },
        error);
    return read && ok;
}

}  // namespace kelvara::server
