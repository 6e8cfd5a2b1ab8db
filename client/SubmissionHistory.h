#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace SQLite {
class Database;
}

namespace kelvara {

// One answer of the server to a solution sent, as it arrived.
struct SubmissionAnswer {
    std::string code;             // "101", "202" or "210"
    std::string result;           // 202: "Result" as the server wrote it
    std::string testNumber;       // 202: "Test-Number"
    std::string message;          // 202: "Message"
    std::int64_t receivedAt = 0;  // seconds since the Unix epoch
};

enum class SubmissionState {
    Waiting,        // no verdict yet
    Accepted,       // a "202" with result 0
    Rejected,       // a "202" with any other result
    SolvedEarlier,  // a "210": the server took no solution
};

// One solution sent, without its source. Texts are as the server wrote them (Windows-
// 1251), as the sending client had them.
struct SubmissionRecord {
    std::int64_t id = 0;      // from the database: increasing, never reused
    std::int64_t sentAt = 0;  // seconds since the Unix epoch
    std::string taskId;
    std::string taskName;
    std::string compilerId;
    std::string compilerName;
    std::int64_t size = 0;                  // bytes of source sent
    std::vector<SubmissionAnswer> answers;  // in the order they arrived

    SubmissionState State() const;
    // The "202" that decided it, or null.
    const SubmissionAnswer* Verdict() const;
};

// "waiting", "accepted", "rejected", "solved-earlier".
const char* StateName(SubmissionState state);

// "host:port" as the settings give them (the port's low 16 bits, as connecting uses):
// what keeps two contests' histories apart.
std::string ServerKey(const std::string& host, std::int32_t port);
// The user's data folder of this program: $XDG_DATA_HOME/kelvara, else
// $HOME/.local/share/kelvara (where Qt's AppDataLocation puts it too). Empty when
// neither variable is set.
std::string DataFolder();

// Every solution sent from this account, with the server's answers to it, in one SQLite
// file that the window program and kelvara-cli share. Each write is one transaction, in
// WAL mode: a crash of the program loses nothing written, and another process may read
// or write meanwhile (a write waits up to kBusyTimeoutMilliseconds). One thread at a time.
//
// Answers carry only a task id, and a team may send several solutions of one task, so
// an answer goes to the oldest solution of that task that still awaits that answer: a
// "101" or "210" to one with no answer yet, a "202" to one with no "202" or "210". The
// server answers a team's solutions in the order it received them, so this is exact.
class SubmissionHistory {
  public:
    static constexpr const char* kFileName = "history.sqlite3";
    static constexpr int kBusyTimeoutMilliseconds = 5000;

    SubmissionHistory();
    ~SubmissionHistory();
    SubmissionHistory(const SubmissionHistory&) = delete;
    SubmissionHistory& operator=(const SubmissionHistory&) = delete;

    // Opens (and with `create`, creates along with its folder) the file at `path`. False
    // with LastError set: the file cannot be had, or it is of a newer version.
    bool Open(const std::string& path, bool create = true);
    bool IsOpen() const { return db != nullptr; }
    // Closes the file; IsOpen is false after it.
    void Close();

    // Keeps `record` (its id and answers ignored) and `source` for `server`; the new
    // id, or 0 on failure.
    std::int64_t Add(const std::string& server, const SubmissionRecord& record,
                     const std::string& source);
    // Forgets a solution that never left.
    bool Remove(std::int64_t id);
    // Attaches `answer` to the solution of `taskId` at `server` that awaits it; that
    // solution's id, or 0 when none does or on failure.
    std::int64_t Attach(const std::string& server, const std::string& taskId,
                        const SubmissionAnswer& answer);
    // Every solution sent to `server`, newest first, with their answers.
    std::vector<SubmissionRecord> List(const std::string& server);
    // The bytes sent as solution `id`; false when there is no such solution.
    bool Source(std::int64_t id, std::string& bytes);

    // What went wrong last, in plain words with the file's name.
    const std::string& LastError() const { return lastError; }

  private:
    // Runs `work` on the open file: false, with LastError saying what failed `doing`
    // and SQLite's own words, when SQLite reports an error.
    template <typename Work>
    bool Try(const char* doing, Work&& work);

    std::unique_ptr<SQLite::Database> db;
    std::string path;
    std::string lastError;
};

}  // namespace kelvara
