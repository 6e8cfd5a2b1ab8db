#pragma once

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace SQLite {
class Database;
class Statement;
}  // namespace SQLite

namespace kelvara::server {

// The contest as the server keeps it: one SQLite file in WAL mode, so that a copy can be
// taken while the server runs (sqlite3's .backup). Every write is one transaction and
// is on disk (synchronous=FULL) before the call returns: a "101" is a promise to a team,
// and it must outlive a crash of the server and of the machine. A delivery's mark alone
// is synced with the next write (see MarkDelivered). A solution's verdict
// is decided when it is stored and falls due at a stored moment: it counts as judged
// from then on, so judging writes nothing. Thread-safe: one connection behind one
// mutex; in Serve mode a thread of its own copies the WAL back into the file
// (checkpoints), so that no request waits for that.
class ContestDatabase {
  public:
    enum class Mode { Serve, Read };  // Serve creates a missing file; Read never does

    // A stored solution without its source. The verdict is decided when the solution is
    // received; it falls due (is "judged") after the judge's delay.
    struct Submission {
        std::int64_t id = 0;  // from the database: increasing, never reused
        std::string team;
        std::string task;
        std::string compiler;
        std::int64_t receivedAt = 0;  // milliseconds since the Unix epoch
        std::int64_t dueAt = 0;       // when the verdict falls due; the same clock
        std::int32_t result = 0;
        std::string testNumber;
    };

    // One team's attempts at one task, for the standings. Counts stop at the first
    // accepted solution: what comes after it changes nothing.
    struct TaskAttempts {
        std::string team;
        std::string task;
        bool solved = false;
        std::int64_t acceptedAt = 0;  // the first accepted solution's receivedAt
        int rejected = 0;             // judged tries before it (all, when unsolved) that
                                      // count: compilation errors do not
        int judged = 0;               // judged solutions up to it, compilation errors too
        int pending = 0;              // solutions before it not judged, or not shown yet
    };

    // The moments a scoreboard is built around, as of some `now`; 0 where there is none.
    struct Activity {
        std::int64_t lastReceivedAt = 0;  // the newest solution
        std::int64_t lastShownDueAt = 0;  // the newest verdict shown
        std::int64_t nextDueAt = 0;       // the next verdict to fall due after `now`
    };

    // A moment no solution reaches: with it as `hiddenFrom`, every verdict is shown.
    static constexpr std::int64_t kNever = INT64_MAX;

    // How long a write waits for a reader that holds the file (a backup in progress).
    static constexpr int kBusyTimeoutMilliseconds = 5000;
    // How often the checkpoint thread copies the WAL back into the file.
    static constexpr std::chrono::milliseconds kCheckpointInterval{1000};

    // The database's clock: milliseconds since the Unix epoch, of `moment` or of now.
    static std::int64_t Milliseconds(std::chrono::system_clock::time_point moment);
    static std::int64_t Now() { return Milliseconds(std::chrono::system_clock::now()); }

    explicit ContestDatabase(std::string path);
    ~ContestDatabase();
    ContestDatabase(const ContestDatabase&) = delete;
    ContestDatabase& operator=(const ContestDatabase&) = delete;

    // Opens (in Serve mode creates, readable by its owner only) the file and its tables.
    // False with a message naming the file.
    bool Open(Mode mode, std::string& error);
    const std::string& Path() const { return path; }

    // The contest's start in milliseconds since the Unix epoch: the one stored by an
    // earlier run (`resumed` true), else `proposed`, which is stored now.
    bool ContestStart(std::int64_t proposed, std::int64_t& start, bool& resumed,
                      std::string& error);
    // Stores a solution whole, or nothing; sets `submission.id`.
    bool Add(Submission& submission, const std::string& source, std::string& error);
    bool MarkDelivered(std::int64_t id, std::string& error);

    // In the order received, as of `now` (ms since the Unix epoch): solutions not yet
    // judged, and judged ones whose verdict has not reached their team.
    bool Unjudged(std::int64_t now, std::vector<Submission>& out, std::string& error);
    bool Undelivered(std::int64_t now, std::vector<Submission>& out, std::string& error);
    // Every solution with an OK judged by `now`, in the order received.
    bool Solved(std::int64_t now, std::vector<Submission>& out, std::string& error);
    // One row per team and task with at least one solution. A verdict counts when it
    // is due by `now` and its solution came before `hiddenFrom` (a standings freeze);
    // other solutions are pending.
    bool Attempts(std::int64_t now, std::int64_t hiddenFrom, std::vector<TaskAttempts>& out,
                  std::string& error);
    // The same view's moments.
    bool ReadActivity(std::int64_t now, std::int64_t hiddenFrom, Activity& out, std::string& error);
    // Changes with every solution stored, so that a reader can tell that what it built
    // from the file is out of date without reading it.
    std::uint64_t Revision() const { return revision.load(); }
    // Every solution with its source, in the order received; `visit` returns false to stop.
    bool ForEachSource(const std::function<bool(const Submission&, const std::string&)>& visit,
                       std::string& error);

  private:
    // Runs `work` under `mutex`: false, with `error` naming the file, what failed
    // `doing` and SQLite's own words, when SQLite reports an error.
    template <typename Work>
    bool Try(const char* doing, std::string& error, Work&& work);
    bool SelectSubmissions(const char* where, std::int64_t now, std::vector<Submission>& out,
                           std::string& error);
    void Checkpoints();

    const std::string path;
    std::mutex mutex;
    std::unique_ptr<SQLite::Database> db;
    std::atomic<std::uint64_t> revision{0};
    std::unique_ptr<SQLite::Statement> insert;
    std::unique_ptr<SQLite::Statement> markDelivered;
    // The checkpoint thread and its own connection to the file.
    std::unique_ptr<SQLite::Database> checkpointDb;
    std::mutex checkpointMutex;
    std::condition_variable checkpointWake;
    bool closing = false;
    std::thread checkpointThread;
};

}  // namespace kelvara::server
