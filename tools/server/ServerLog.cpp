/*
 * Writes stamped log lines to a stream or, once OpenFile has succeeded, to an appended file, and
 * rations lines about connections without a team. Write prepares the text, then takes the mutex,
 * asks Allow whether a stranger's line may go out, and hands it to Emit. Allow counts what it
 * refuses, and ReportLeftOut later logs and clears those counts. The mutex guards the descriptor,
 * the path and the rations, so Allow and Emit expect it to be held and do not lock it themselves.
 */
#include "tools/server/ServerLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "tools/common/TerminalText.h"
#include "tools/server/TeamConnection.h"

namespace kelvara::server {
namespace {

int OpenForAppending(const std::string& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) error = "cannot open the log file " + path + ": " + std::strerror(errno);
    return fd;
}

}  // namespace

ServerLog::~ServerLog() {
    if (fd >= 0) ::close(fd);
}

bool ServerLog::OpenFile(const std::string& file, std::string& error) {
    // Opened before the old descriptor is touched, so a failure leaves the log writing where it
    // did. Opening outside the lock also keeps other writers from waiting on it.
    const int opened = OpenForAppending(file, error);
    if (opened < 0) return false;
    std::lock_guard<std::mutex> lock(mutex);
    if (fd >= 0) ::close(fd);
    fd = opened;
    path = file;
    return true;
}

bool ServerLog::Reopen(std::string& error) {
    std::string file;
    {
        // The path is copied in a scope of its own because OpenFile locks the same mutex, which is
        // not recursive; still holding it there would deadlock.
        std::lock_guard<std::mutex> lock(mutex);
        file = path;
    }
    if (file.empty()) {
        error = "no log file to reopen: the log goes to standard error (--log FILE names one)";
        return false;
    }
    return OpenFile(file, error);
}

namespace {

std::string Local(std::time_t moment, const char* format) {
    std::tm local{};
    ::localtime_r(&moment, &local);
    char text[32];
    std::strftime(text, sizeof text, format, &local);
    return text;
}

}  // namespace

std::string ServerLog::Stamp() {
    return Local(std::time(nullptr), "%H:%M:%S");
}

std::string ServerLog::DateTime(std::time_t moment) {
    return Local(moment, "%Y-%m-%d %H:%M:%S");
}

void ServerLog::Emit(const std::string& line) {
    if (fd < 0) {
        out << line << std::flush;
        return;
    }
    // One write of an O_APPEND file: the line lands whole even beside another writer.
    std::size_t written = 0;
    // write() may take just part of the line, so the loop continues from `written`; a call
    // interrupted by a signal is simply repeated.
    while (written < line.size()) {
        const ssize_t n = ::write(fd, line.data() + written, line.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a full disk: the line is lost, the contest goes on
        written += static_cast<std::size_t>(n);
    }
}

bool ServerLog::Allow(const std::string& address, Clock::time_point now) {
    if (rations.size() > kPruneAbove) {
        // Addresses with a count still to report are kept, or ReportLeftOut would lose it.
        std::erase_if(rations, [](const auto& entry) { return entry.second.leftOut == 0; });
    }
    auto [at, fresh] = rations.try_emplace(address);
    Ration& ration = at->second;
    if (fresh) ration.refilledAt = now;
    const double minutes =
        std::chrono::duration<double, std::ratio<60>>(now - ration.refilledAt).count();
    // Refills by elapsed time up to the burst. At 60 lines a minute, an address that has used up
    // its 60 has 0.5 after half a second and is refused, and 1 after a full second and may write
    // again. Fractions are kept since refilledAt moves on at each call.
    ration.lines =
        std::min<double>(kStrangerBurst, ration.lines + minutes * kStrangerLinesPerMinute);
    ration.refilledAt = now;
    if (ration.lines >= 1) {
        ration.lines -= 1;
        return true;
    }
    // The notice appears for the first refusal since the last report. Lines allowed in between do
    // not reset the count, so the notice is not repeated each time the ration runs dry.
    if (ration.leftOut++ == 0) {
        Emit(Stamp() + " lines about connections from " + address +
             " that have not logged in are left out for now: too many\n");
    }
    ration.lastLeftOut = now;
    return false;
}

void ServerLog::Write(const TeamConnection* connection, const std::string& text) {
    const std::string shown = tools::VisibleControls(text);
    std::string line = Stamp() + ' ';
    if (connection != nullptr) {
        line += "conn " + std::to_string(connection->Id()) + " (" + connection->Peer() + "): ";
    }
    line += shown + '\n';
    // A connection counts as a stranger while its team is empty; lines without a connection are
    // never rationed.
    const bool stranger = connection != nullptr && connection->Team().empty();
    std::lock_guard<std::mutex> lock(mutex);
    if (stranger && !Allow(connection->Peer(), Clock::now())) return;
    Emit(line);
}

void ServerLog::ReportLeftOut(Clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto& [address, ration] : rations) {
        if (ration.leftOut == 0 || now - ration.lastLeftOut < kStrangerQuiet) continue;
        Emit(Stamp() + " " + std::to_string(ration.leftOut) + " lines about connections from " +
             address + " that had not logged in were left out\n");
        // Clearing the count lets the next refusal announce itself again and makes the entry
        // eligible for pruning in Allow.
        ration.leftOut = 0;
    }
}

}  // namespace kelvara::server
