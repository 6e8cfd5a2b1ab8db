#include "tools/server/ContestDatabase.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "protocol/Verdict.h"

namespace kelvara::server {
namespace {

// user_version of the tables below; a file of another version is not touched.
constexpr int kSchemaVersion = 1;

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS contest (
    name  TEXT PRIMARY KEY,
    value INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS submissions (
    id          INTEGER PRIMARY KEY AUTOINCREMENT,  -- AUTOINCREMENT: an id is never reused
    team        TEXT NOT NULL,
    task        TEXT NOT NULL,
    compiler    TEXT NOT NULL,
    received_at INTEGER NOT NULL,                   -- ms since the Unix epoch
    due_at      INTEGER NOT NULL,                   -- judged from then on; same clock
    result      INTEGER NOT NULL,
    test_number TEXT NOT NULL,
    source      BLOB NOT NULL,
    delivered   INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS submissions_open ON submissions (delivered, due_at);
CREATE INDEX IF NOT EXISTS submissions_team_task ON submissions (team, task);
)sql";

constexpr const char* kSubmissionColumns =
    "SELECT id, team, task, compiler, received_at, due_at, result, test_number";

// The two results the standings' query tells apart, bound as ?3 and ?4.
constexpr int kOk = static_cast<int>(Verdict::Result::Ok);
constexpr int kCompilationError = static_cast<int>(Verdict::Result::CompilationError);

ContestDatabase::Submission ReadSubmission(SQLite::Statement& statement) {
    ContestDatabase::Submission s;
    s.id = statement.getColumn(0).getInt64();
    s.team = statement.getColumn(1).getString();
    s.task = statement.getColumn(2).getString();
    s.compiler = statement.getColumn(3).getString();
    s.receivedAt = statement.getColumn(4).getInt64();
    s.dueAt = statement.getColumn(5).getInt64();
    s.result = statement.getColumn(6).getInt();
    s.testNumber = statement.getColumn(7).getString();
    return s;
}

}  // namespace

std::int64_t ContestDatabase::Milliseconds(std::chrono::system_clock::time_point moment) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count();
}

ContestDatabase::ContestDatabase(std::string path) : path(std::move(path)) {}

ContestDatabase::~ContestDatabase() {
    {
        std::lock_guard<std::mutex> lock(checkpointMutex);
        closing = true;
    }
    checkpointWake.notify_all();
    if (checkpointThread.joinable()) checkpointThread.join();
    checkpointDb.reset();
    insert.reset();
    markDelivered.reset();
    db.reset();
}

void ContestDatabase::Checkpoints() {
    std::unique_lock<std::mutex> lock(checkpointMutex);
    while (!checkpointWake.wait_for(lock, kCheckpointInterval, [&] { return closing; })) {
        // Passive: it copies what no reader needs and never makes a writer wait.
        sqlite3_wal_checkpoint_v2(checkpointDb->getHandle(), nullptr, SQLITE_CHECKPOINT_PASSIVE,
                                  nullptr, nullptr);
    }
}

template <typename Work>
bool ContestDatabase::Try(const char* doing, std::string& error, Work&& work) {
    try {
        work();
        return true;
    } catch (const SQLite::Exception& failure) {
        error = path + ": " + doing + ": " + failure.what();
        return false;
    }
}

bool ContestDatabase::Open(Mode mode, std::string& error) {
    std::lock_guard<std::mutex> lock(mutex);
    if (mode == Mode::Serve) {
        // Sources are the teams' work: the file is made readable by its owner only
        // (SQLite gives its -wal and -shm files the same rights).
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            error = "cannot create " + path + ": " + std::strerror(errno);
            return false;
        }
        ::close(fd);
    }
    const int flags = SQLite::OPEN_READWRITE | SQLite::OPEN_NOMUTEX;
    int found = 0;
    const bool opened = Try("cannot open the database", error, [&] {
        db = std::make_unique<SQLite::Database>(path, flags, kBusyTimeoutMilliseconds);
        found = db->execAndGet("PRAGMA user_version").getInt();
    });
    if (!opened) return false;
    if (found != 0 && found != kSchemaVersion) {
        error = path + ": made by another version of kelvara-server (schema " +
                std::to_string(found) + ", this one reads " + std::to_string(kSchemaVersion) + ")";
        return false;
    }
    if (found == 0 && mode == Mode::Read) {
        error = path + ": not a contest database of kelvara-server";
        return false;
    }
    return Try("cannot set up the database", error, [&] {
        db->exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;");
        if (mode == Mode::Serve) {
            // Checkpoints are the checkpoint thread's; a commit never waits for one.
            db->exec("PRAGMA wal_autocheckpoint=0");
            SQLite::Transaction transaction(*db, SQLite::TransactionBehavior::IMMEDIATE);
            db->exec(kSchema);
            db->exec("PRAGMA user_version=" + std::to_string(kSchemaVersion));
            transaction.commit();
        }
        insert = std::make_unique<SQLite::Statement>(
            *db,
            "INSERT INTO submissions (team, task, compiler, received_at, due_at, result, "
            "test_number, source) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        markDelivered = std::make_unique<SQLite::Statement>(
            *db, "UPDATE submissions SET delivered = 1 WHERE id = ?");
        if (mode == Mode::Serve) {
            checkpointDb =
                std::make_unique<SQLite::Database>(path, flags, kBusyTimeoutMilliseconds);
            // A connection knows the file is in WAL mode only once it has read it; until
            // then a checkpoint does nothing.
            checkpointDb->exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;");
            checkpointThread = std::thread(&ContestDatabase::Checkpoints, this);
        }
    });
}

bool ContestDatabase::ContestStart(std::int64_t proposed, std::int64_t& start, bool& resumed,
                                   std::string& error) {
    std::lock_guard<std::mutex> lock(mutex);
    return Try("cannot store the start", error, [&] {
        SQLite::Statement store(*db,
                                "INSERT OR IGNORE INTO contest (name, value) VALUES ('start', ?)");
        store.bind(1, proposed);
        resumed = store.exec() == 0;
        start = db->execAndGet("SELECT value FROM contest WHERE name = 'start'").getInt64();
    });
}

bool ContestDatabase::Add(Submission& submission, const std::string& source, std::string& error) {
    std::lock_guard<std::mutex> lock(mutex);
    SQLite::Statement& s = *insert;
    const bool stored = Try("cannot store a solution", error, [&] {
        s.tryReset();
        s.bindNoCopy(1, submission.team);
        s.bindNoCopy(2, submission.task);
        s.bindNoCopy(3, submission.compiler);
        s.bind(4, submission.receivedAt);
        s.bind(5, submission.dueAt);
        s.bind(6, submission.result);
        s.bindNoCopy(7, submission.testNumber);
        s.bindNoCopy(8, static_cast<const void*>(source.data()), static_cast<int>(source.size()));
        s.exec();
        submission.id = db->getLastInsertRowid();
    });
    // The statement lets go of the bytes it was lent, whatever happened: a failed step
    // is reported again by a reset, which is not news here.
    s.tryReset();
    std::string ignored;
    Try("cannot clear a statement", ignored, [&] { s.clearBindings(); });
    if (stored) ++revision;
    return stored;
}

bool ContestDatabase::MarkDelivered(std::int64_t id, std::string& error) {
    std::lock_guard<std::mutex> lock(mutex);
    // Without a sync of its own: the mark is in the WAL at once, so it outlives a crash
    // of the server, and the next solution's sync takes it to the disk. Only a power
    // cut in between can lose it, and then the team gets that verdict once more.
    db->tryExec("PRAGMA synchronous=NORMAL");
    const bool marked = Try("cannot record a delivery", error, [&] {
        markDelivered->tryReset();
        markDelivered->bind(1, id);
        markDelivered->exec();
    });
    markDelivered->tryReset();
    db->tryExec("PRAGMA synchronous=FULL");
    return marked;
}

// `where` may use ?1 for `now`.
bool ContestDatabase::SelectSubmissions(const char* where, std::int64_t now,
                                        std::vector<Submission>& out, std::string& error) {
    std::lock_guard<std::mutex> lock(mutex);
    out.clear();
    return Try("cannot read the solutions", error, [&] {
        SQLite::Statement select(*db, std::string(kSubmissionColumns) + " FROM submissions WHERE " +
                                          where + " ORDER BY id");
        select.bind(1, now);
        while (select.executeStep()) out.push_back(ReadSubmission(select));
    });
}

bool ContestDatabase::Unjudged(std::int64_t now, std::vector<Submission>& out, std::string& error) {
    return SelectSubmissions("due_at > ?1", now, out, error);
}

bool ContestDatabase::Undelivered(std::int64_t now, std::vector<Submission>& out,
                                  std::string& error) {
    return SelectSubmissions("delivered = 0 AND due_at <= ?1", now, out, error);
}

bool ContestDatabase::Solved(std::int64_t now, std::vector<Submission>& out, std::string& error) {
    const std::string where = "result = " + std::to_string(kOk) + " AND due_at <= ?1";
    return SelectSubmissions(where.c_str(), now, out, error);
}

bool ContestDatabase::Attempts(std::int64_t now, std::int64_t hiddenFrom,
                               std::vector<TaskAttempts>& out, std::string& error) {
    // A solution is shown judged when due by ?1 and received before ?2. The first shown
    // accepted solution (result ?3) of each team and task ends its counts; a compilation
    // error (result ?4) is judged but is not a try.
    static const char* const kAttempts = R"sql(
        WITH seen AS (
            SELECT id, team, task, received_at, result,
                   due_at <= ?1 AND received_at < ?2 AS shown
            FROM submissions),
        first_ok AS (
            SELECT team, task, MIN(id) AS id FROM seen
            WHERE shown AND result = ?3 GROUP BY team, task)
        SELECT s.team, s.task, f.id IS NOT NULL,
               COALESCE((SELECT received_at FROM submissions WHERE id = f.id), 0),
               SUM(s.shown AND s.result NOT IN (?3, ?4) AND (f.id IS NULL OR s.id < f.id)),
               SUM(s.shown AND (f.id IS NULL OR s.id <= f.id)),
               SUM(NOT s.shown AND (f.id IS NULL OR s.id < f.id))
        FROM seen AS s LEFT JOIN first_ok AS f ON f.team = s.team AND f.task = s.task
        GROUP BY s.team, s.task
        ORDER BY s.team, s.task)sql";
    std::lock_guard<std::mutex> lock(mutex);
    out.clear();
    return Try("cannot read the standings", error, [&] {
        SQLite::Statement select(*db, kAttempts);
        select.bind(1, now);
        select.bind(2, hiddenFrom);
        select.bind(3, kOk);
        select.bind(4, kCompilationError);
        while (select.executeStep()) {
            TaskAttempts row;
            row.team = select.getColumn(0).getString();
            row.task = select.getColumn(1).getString();
            row.solved = select.getColumn(2).getInt() != 0;
            row.acceptedAt = select.getColumn(3).getInt64();
            row.rejected = select.getColumn(4).getInt();
            row.judged = select.getColumn(5).getInt();
            row.pending = select.getColumn(6).getInt();
            out.push_back(row);
        }
    });
}

bool ContestDatabase::ReadActivity(std::int64_t now, std::int64_t hiddenFrom, Activity& out,
                                   std::string& error) {
    static const char* const kActivity = R"sql(
        SELECT COALESCE(MAX(received_at), 0),
               COALESCE(MAX(CASE WHEN due_at <= ?1 AND received_at < ?2 THEN due_at END), 0),
               COALESCE(MIN(CASE WHEN due_at > ?1 THEN due_at END), 0)
        FROM submissions)sql";
    std::lock_guard<std::mutex> lock(mutex);
    return Try("cannot read the standings", error, [&] {
        SQLite::Statement select(*db, kActivity);
        select.bind(1, now);
        select.bind(2, hiddenFrom);
        if (!select.executeStep()) throw SQLite::Exception("no row", SQLITE_ERROR);
        out.lastReceivedAt = select.getColumn(0).getInt64();
        out.lastShownDueAt = select.getColumn(1).getInt64();
        out.nextDueAt = select.getColumn(2).getInt64();
    });
}

bool ContestDatabase::ForEachSource(
    const std::function<bool(const Submission&, const std::string&)>& visit, std::string& error) {
    std::lock_guard<std::mutex> lock(mutex);
    constexpr int kSourceColumn = 8;
    return Try("cannot read the solutions", error, [&] {
        SQLite::Statement select(
            *db, std::string(kSubmissionColumns) + ", source FROM submissions ORDER BY id");
        while (select.executeStep()) {
            const SQLite::Column column = select.getColumn(kSourceColumn);
            const auto* bytes = static_cast<const char*>(column.getBlob());
            const std::string source(bytes != nullptr ? bytes : "",
                                     static_cast<std::size_t>(column.getBytes()));
            if (!visit(ReadSubmission(select), source)) return;
        }
    });
}

}  // namespace kelvara::server
