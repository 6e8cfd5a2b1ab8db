/*
 * Appends protocol messages to a size-limited text file. Until Open has succeeded, Write returns
 * without doing anything. Write builds a message's whole text first, then checks the limit, writes
 * and flushes under the mutex, so the lines of one message stay together. The file pointer is read
 * before the lock is taken, so Open must have finished before other threads call Write.
 */
#include "tools/server/ServerTrace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/common/TraceLines.h"
#include "tools/server/ServerLog.h"
#include "tools/server/TeamConnection.h"

namespace kelvara::server {

ServerTrace::~ServerTrace() {
    if (file != nullptr) std::fclose(file);
}

bool ServerTrace::Open(const std::string& tracePath, std::string& error) {
    const int fd = ::open(tracePath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    // Once fdopen succeeds the stream owns the descriptor; if it fails, the descriptor still has
    // to be closed here.
    if (fd < 0 || (file = ::fdopen(fd, "a")) == nullptr) {
        error = "cannot open the trace file " + tracePath + ": " + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return false;
    }
    struct stat info {};
    // An existing file is appended to, so the bytes it already holds count against the limit.
    written = ::fstat(fd, &info) == 0 ? info.st_size : 0;
    path = tracePath;
    return true;
}

void ServerTrace::Write(const TeamConnection& connection, const Message& message, TextForm form) {
    if (file == nullptr || connection.Team().empty()) return;
    const std::vector<std::string> lines =
        tools::TraceLines(message, form, tools::TraceBody::Length);
    const std::string stamp = ServerLog::Stamp();
    std::string text;
    const std::string prefix = stamp + " conn " + std::to_string(connection.Id()) +
                               (form == TextForm::Request ? " < " : " > ");
    for (const std::string& line : lines) text += prefix + line + "\n";

    const std::string last =
        stamp + " trace stopped: " + path + " reached its limit of " +
        (limit % (1024 * 1024) == 0 ? std::to_string(limit / (1024 * 1024)) + " MB"
                                    : std::to_string(limit) + " bytes") +
        "\n";
    std::lock_guard<std::mutex> lock(mutex);
    if (full) return;
    // The last line must fit too, so that the file never passes its limit.
    if (written + static_cast<std::int64_t>(text.size() + last.size()) > limit) {
        // With a limit of 1000, 900 written, a text of 60 and a last line of 50, the sum is 1010:
        // the last line replaces the text, and later calls write nothing.
        full = true;
        text = last;
    }
    std::fwrite(text.data(), 1, text.size(), file);
    std::fflush(file);
    written += static_cast<std::int64_t>(text.size());
}

}  // namespace kelvara::server
