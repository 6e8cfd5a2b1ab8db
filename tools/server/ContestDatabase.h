#pragma once

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tools/server/PackageRecord.h"

namespace SQLite {
class Database;
class Statement;
}  // namespace SQLite

namespace kelvara::server {

class DatabaseLock;

// The contest as the server keeps it: one SQLite file in WAL mode, so that a copy can be
// taken while the server runs (BackupTo). A solution, a verdict and a package's record
// are on disk (synchronous=FULL) before their call returns: a "101" is a promise to a
// team, and it must outlive a crash of the server and of the machine. A delivery's
// mark and a judge's claim are not synced of their own (see MarkDelivered, Claim). A
// solution's verdict is decided when it is stored and falls due at a stored moment: it
// counts as judged from then on.
//
// Group commit: the writes of the server's threads that arrive together share one
// transaction and one sync. A write waits in a queue; the first writer to find no group
// being written takes the whole queue and writes it (each write under a savepoint of its
// own, so that a failure undoes that write alone), commits once, and wakes every writer
// of the group; then the next group goes. Where the disk refuses a write (full, or past
// a size limit) SQLite may end the whole transaction, or the commit may fail: the other
// writes of the group are then written again, each alone. No write returns before the commit that
// holds it, so nothing is answered that a crash could lose, and a burst of solutions costs one sync
// where it cost one each.
//
// In Serve mode the database is the server's alone (DatabaseLock), is checked before it
// is used, and is watched: once its file (or the WAL beside it) is removed or replaced,
// nothing more is stored (Lost), and a copy of what the server held is written beside
// it. A thread of its own copies the WAL back into the file (checkpoints) every
// kCheckpointInterval, which no request waits for, and starts it over once it passes its
// limit, which holds the writes only while it copies what is left; so the WAL stays
// bounded under any load.
//
// Thread-safe. Who locks what: `queueMutex` guards the queue of writes and is held only
// to join it or take it; `mutex` is the writer's connection, held by the group being
// written (and by the reads of the start, and the WAL's restart); `readMutex` is the
// standings' connection, so that building a scoreboard never holds up a solution (WAL
// readers do not block the writer) and never waits for a sync. Taken together, in the
// order readMutex, mutex.
class ContestDatabase {
  public:
    enum class Mode { Serve, Read };  // Serve creates a missing file; Read never does

    // A stored solution without its source. For a task of fixed verdicts the verdict is
    // decided when the solution is received and falls due (is "judged") after the
    // judge's delay; for a judged task it is due at kNever until a judge has run it,
    // and then due at the moment it was judged.
    struct Submission {
        std::int64_t id = 0;  // from the database: increasing, never reused
        std::string team;
        std::string task;
        std::string compiler;
        std::int64_t receivedAt = 0;  // milliseconds since the Unix epoch
        std::int64_t dueAt = 0;       // when the verdict falls due; the same clock
        std::int32_t result = 0;
        std::string testNumber;
        std::string message;  // the judge's one line of why (UTF-8); empty: none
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

    // A moment no solution reaches: with it as `hiddenFrom`, every verdict is shown; as
    // a solution's `dueAt`, it waits for a judge.
    static constexpr std::int64_t kNever = INT64_MAX;
    // The result of a solution a judge has still to run.
    static constexpr std::int32_t kNotJudged = -1;

    // How long a write waits for a reader that holds the file (a backup in progress).
    static constexpr int kBusyTimeoutMilliseconds = 5000;
    // How often the checkpoint thread copies the WAL back into the file, and how often
    // it looks at the WAL's size (a solution a millisecond grows it by 40 MB a second).
    static constexpr std::chrono::milliseconds kCheckpointInterval{1000};
    static constexpr std::chrono::milliseconds kWalWatchInterval{100};
    // A WAL larger than this (by default) is copied back and started over, and cut back
    // to it: under steady writes a passive checkpoint never catches up, so SQLite never
    // starts it over by itself.
    static constexpr std::int64_t kWalLimitBytes = 64 * 1024 * 1024;
    // A checkpoint that finds the file busy (another connection's checkpoint, or one
    // mid-commit) tries again next round; only a file busy this long is reported.
    static constexpr std::chrono::seconds kCheckpointBusyReported{30};

    // One team's use of the server, for its limits.
    struct TeamUsage {
        std::int64_t storedBytes = 0;              // sources stored so far
        std::vector<std::int64_t> recentReceived;  // receivedAt of those since a moment
    };

    // What the server hears from the database's own thread (checkpoint failures, a
    // file found removed); called on that thread.
    using Report = std::function<void(const std::string&)>;

    // The database's clock: milliseconds since the Unix epoch, of `moment` or of now.
    static std::int64_t Milliseconds(std::chrono::system_clock::time_point moment);
    static std::int64_t Now() { return Milliseconds(std::chrono::system_clock::now()); }

    explicit ContestDatabase(std::string path);
    ~ContestDatabase();
    ContestDatabase(const ContestDatabase&) = delete;
    ContestDatabase& operator=(const ContestDatabase&) = delete;

    // Sets where the database's own thread reports. Before Open.
    void SetReport(Report report) { this->report = std::move(report); }
    // The size past which the WAL is started over (kWalLimitBytes unless set). Before Open.
    void SetWalLimit(std::int64_t bytes) { walLimit = bytes; }
    // Opens the file and its tables. Serve mode creates it (readable by its owner
    // only), takes the database's lock, checks the file (PRAGMA quick_check) and
    // refuses it when it is damaged, or when the last server did not stop cleanly and
    // its WAL is gone, unless `acceptLostWal`. Read mode opens a read-only copy too.
    // False with a message naming the file and what to do.
    bool Open(Mode mode, std::string& error, bool acceptLostWal = false);
    const std::string& Path() const { return path; }
    // Serve mode: adds `what` (the address served) to what the lock file says.
    void DescribeHolder(const std::string& what);

    // The stored contest: the start in ms since the Unix epoch and the start_in and
    // length it was begun with (-1: not known, from a database of an earlier version).
    struct Contest {
        std::int64_t start = 0;
        std::int64_t startInSeconds = -1;
        std::int64_t lengthSeconds = -1;
        bool resumed = false;  // stored by an earlier run
    };
    // The contest stored by an earlier run, else `proposed`, which is stored now. The
    // length is always stored as `proposed` has it: a longer or shorter contest is the
    // operator's to choose; `out.lengthSeconds` is the one stored before.
    bool ContestStart(const Contest& proposed, Contest& out, std::string& error);
    // Stores a solution whole, or nothing; sets `submission.id`.
    bool Add(Submission& submission, const std::string& source, std::string& error);
    // Marks solution `id`'s verdict as delivered. Not synced of its own: the mark is in
    // the WAL once this returns, so it outlives a crash of the server, and the next
    // synced write takes it to the disk. Only a power cut in between can lose it, and
    // then the team gets that verdict once more.
    bool MarkDelivered(std::int64_t id, std::string& error);
    // A judge's part, which needs nothing of the server but this file. Claim takes the
    // oldest solution waiting for a judge (due at kNever, unclaimed) and marks it taken;
    // `found` false when none waits. StoreVerdict writes a claimed solution's verdict
    // with its `dueAt` (the moment it was judged), once. ReleaseClaims gives back every
    // claim not yet judged: at a start, the solutions a crash cut short are judged again,
    // so a claim needs no sync of its own; a verdict does. Solutions of `skipTasks`
    // (tasks judged no more) are left waiting.
    bool Claim(Submission& out, std::string& source, bool& found, std::string& error,
               const std::set<std::string>& skipTasks = {});
    bool StoreVerdict(Submission& judged, std::string& error);
    bool ReleaseClaims(std::string& error);
    // Serve mode: the record of task `task`'s package kept by an earlier start (`found`
    // false when there is none), and the one to keep from now on, in place of it.
    bool ReadPackage(const std::string& task, PackageRecord& out, bool& found, std::string& error);
    bool StorePackage(const std::string& task, const PackageRecord& record, std::string& error);
    // Why nothing can be stored any more (the file was removed or replaced); empty
    // while all is well. Any thread.
    std::string Lost() const;
    // Each team's stored sources, with the times of its solutions received since `since`.
    bool Usage(std::int64_t since, std::map<std::string, TeamUsage>& out, std::string& error);
    // Writes a consistent copy of the database to `file` (readable by its owner only, in
    // rollback-journal mode, so that it opens anywhere, read-only too), through a
    // temporary file renamed into place. Any mode, while a server writes too.
    bool BackupTo(const std::string& file, std::string& error);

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
    // One write waiting for its group (see Commit).
    struct Write {
        Write(const char* doing, std::function<void()> work)
            : doing(doing), work(std::move(work)) {}
        const char* doing;            // for the error: "cannot store a solution"
        std::function<void()> work;   // on the writer's connection, inside the group
        bool synced = true;           // false: on disk with the next synced group
        bool refusedWhenLost = true;  // a file removed or replaced refuses it
        bool done = false;            // the group holding it has ended
        bool stored = false;
        std::string error;
    };
    // Queues `write`, and writes its group when none is being written; returns once the
    // group holding it is committed (true) or has failed (false, with `error`).
    bool Commit(Write& write, std::string& error);
    // Writes `group` as one transaction; the caller holds `mutex`.
    void WriteGroup(const std::vector<Write*>& group);
    // Runs `work`: false, with `error` naming the file, what failed `doing` and SQLite's
    // own words, when SQLite reports an error. The caller holds the lock `work` needs.
    template <typename Work>
    bool Try(const char* doing, std::string& error, Work&& work);
    bool OpenServing(bool acceptLostWal, std::string& error);
    // The submission columns of the file's schema.
    const char* Columns() const;
    bool SelectSubmissions(const char* where, std::int64_t now, std::vector<Submission>& out,
                           std::string& error);
    void Checkpoints();
    // A passive checkpoint, and a restart of the WAL after it when `restart`.
    void Checkpoint(bool restart);
    // Checkpoint thread: notices a removed or replaced file once.
    void Watch();
    bool InPlace(std::string& why) const;
    // The standings' connection and its lock: the second connection when serving, else
    // the only one.
    std::unique_lock<std::mutex> ReadLock();
    SQLite::Database& Reader();

    const std::string path;
    int schema = 0;  // the file's version, once open
    std::unique_ptr<DatabaseLock> databaseLock;
    Report report;
    std::mutex queueMutex;
    std::condition_variable groupDone;
    std::vector<Write*> queue;  // the next group
    bool writing = false;       // a group is being written
    std::mutex mutex;
    std::unique_ptr<SQLite::Database> db;
    bool syncedNow = true;  // the writer's connection is at synchronous=FULL
    std::atomic<std::uint64_t> revision{0};
    std::unique_ptr<SQLite::Statement> insert;
    std::unique_ptr<SQLite::Statement> markDelivered;
    // The standings' connection (Serve mode).
    std::mutex readMutex;
    std::unique_ptr<SQLite::Database> readDb;
    // The file as opened: its device and inode, and its WAL's.
    struct Identity {
        unsigned long long device = 0, inode = 0, walDevice = 0, walInode = 0;
    } identity;
    mutable std::mutex lostMutex;
    std::string lost;
    // The checkpoint thread and its own connection to the file.
    std::unique_ptr<SQLite::Database> checkpointDb;
    std::string lastCheckpointError;  // checkpoint thread: reported once until it clears
    // Checkpoint thread: when its checkpoints began to find the file busy, if they do.
    std::optional<std::chrono::steady_clock::time_point> checkpointBusySince;
    bool lossReported = false;        // checkpoint thread: Lost was reported and rescued
    std::int64_t walLimit = kWalLimitBytes;
    std::mutex checkpointMutex;
    std::condition_variable checkpointWake;
    bool closing = false;
    std::thread checkpointThread;
};

}  // namespace kelvara::server
