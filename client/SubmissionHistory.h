#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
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
    AnswerLost,     // none came, and the server has nothing more kept for the team
    NotSent,        // its send was cut: the server has not got it
};

// Whether a solution reached the server. A send that was cut keeps its solution, to be
// offered again; the contestant may dismiss the offer, and it stays marked.
enum class SendState { Sent = 0, NotSent = 1, NotSentDismissed = 2 };

// One solution sent, without its source. Texts are as the server wrote them (Windows-
// 1251), as the sending client had them.
struct SubmissionRecord {
    std::int64_t id = 0;      // from the database: increasing, never reused
    std::int64_t sentAt = 0;  // seconds since the Unix epoch
    std::string taskId;
    std::string taskName;
    std::string compilerId;
    std::string compilerName;
    std::int64_t size = 0;    // bytes of source sent
    std::string serverId;     // the server's "Submission-Id"; empty: none came
    bool answerLost = false;  // see SubmissionState::AnswerLost
    SendState sendState = SendState::Sent;
    // The ConnectionMark token of the connection it left on (Add only); empty: unknown.
    std::string connection;
    std::vector<SubmissionAnswer> answers;  // in the order they arrived

    SubmissionState State() const;
    // The "202" that decided it, or null.
    const SubmissionAnswer* Verdict() const;
};

// "waiting", "accepted", "rejected", "solved-earlier", "answer-lost", "not-sent".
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
// Kelvara's server numbers its solutions ("Submission-Id"): its answers go to the
// solution of that number (AnswerSolution, FindByServerId). Other servers' answers
// carry only a task id, and a team may send several solutions of one task, so such an
// answer goes to the oldest solution of that task that still awaits it (Attach): a
// "101" or "210" to one with no answer yet, a "202" to one with no "202" or "210". Such
// a server answers a team's solutions in the order it received them, so this is exact
// while nothing is lost.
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
    // Forgets a solution.
    bool Remove(std::int64_t id);
    // Marks a solution whose send did not finish (SendState::NotSent): no answer goes to
    // it, and it is offered to be sent again.
    bool MarkNotSent(std::int64_t id);
    // The offer of a solution not sent was declined: it stays marked, and is offered no more.
    bool Dismiss(std::int64_t id);
    // Takes a solution not sent (offered or dismissed) to send it again, as sent at
    // `sentAt` on `connection` (a ConnectionMark token, may be empty): true for the one
    // caller that changed it; false when it is sent already (another program took it) or
    // on failure.
    bool TakeForResend(std::int64_t id, std::int64_t sentAt, const std::string& connection = {});
    // Attaches `answer` to the solution of `taskId` at `server` that awaits it; that
    // solution's id, or 0 when none does or on failure.
    std::int64_t Attach(const std::string& server, const std::string& taskId,
                        const SubmissionAnswer& answer);
    // Attaches `answer` to solution `id`, and with a non-empty `serverId` numbers it so.
    // A "202" or "210" for a solution that has one already is a repeat (a server sends a
    // verdict again after a crash) and is not kept: LastWasRepeat says so. False on failure.
    bool AnswerSolution(std::int64_t id, const SubmissionAnswer& answer,
                        const std::string& serverId);
    // The latest solution that `server` numbered `serverId`; 0 when none is. A server
    // started on a new database (a practice round, then the contest) numbers from 1
    // again, and its answers are for the solutions of now.
    std::int64_t FindByServerId(const std::string& server, const std::string& serverId);
    // The one solution of `taskId` at `server` without a number and without a verdict;
    // 0 when there is none, or more than one (a verdict could then be another's).
    std::int64_t SoleUnnumbered(const std::string& server, const std::string& taskId);
    // Marks every solution at `server` up to id `upTo` that has no "202" or "210" as
    // lost, but for those whose connection `stillOpen` says is open (its verdict will
    // come there); a verdict that comes later still goes to it. The count marked, -1 on
    // failure.
    int MarkAnswersLost(const std::string& server, std::int64_t upTo,
                        const std::function<bool(const std::string& connection)>& stillOpen = {});
    // The file's path, as opened.
    const std::string& Path() const { return path; }
    // The newest solution's id (of any server); 0 when there is none.
    std::int64_t LastId();
    // A number that changes when another connection (another program) has written to
    // the file since the last call; -1 on failure. SQLite's data_version.
    std::int64_t OthersVersion();
    // Every solution sent to `server`, newest first, with their answers.
    std::vector<SubmissionRecord> List(const std::string& server);
    // The bytes sent as solution `id`; false when there is no such solution.
    bool Source(std::int64_t id, std::string& bytes);

    // What went wrong in the last call, in plain words with the file's name; empty when
    // it went well.
    const std::string& LastError() const { return lastError; }
    // True when the last call failed because another connection held the file for longer
    // than the busy wait: the same call may well succeed later.
    bool LastWasBusy() const { return lastWasBusy; }
    // True when the last AnswerSolution found the solution decided already.
    bool LastWasRepeat() const { return lastWasRepeat; }
    // How long the next calls wait for another connection's lock (kBusyTimeoutMilliseconds
    // at first).
    void SetBusyWait(std::chrono::milliseconds wait);

  private:
    // Runs `work` on the open file: false, with LastError saying what failed `doing`
    // and SQLite's own words, when SQLite reports an error.
    template <typename Work>
    bool Try(const char* doing, Work&& work);

    std::unique_ptr<SQLite::Database> db;
    std::string path;
    std::string lastError;
    bool lastWasBusy = false;
    bool lastWasRepeat = false;
};

}  // namespace kelvara
