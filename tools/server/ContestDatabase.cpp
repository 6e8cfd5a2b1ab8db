#include "tools/server/ContestDatabase.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

std::string Text(sqlite3_stmt* statement, int column) {
    const auto* text = sqlite3_column_text(statement, column);
    return text == nullptr
               ? std::string()
               : std::string(reinterpret_cast<const char*>(text),
                             static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

ContestDatabase::Submission ReadSubmission(sqlite3_stmt* statement) {
    ContestDatabase::Submission s;
    s.id = sqlite3_column_int64(statement, 0);
    s.team = Text(statement, 1);
    s.task = Text(statement, 2);
    s.compiler = Text(statement, 3);
    s.receivedAt = sqlite3_column_int64(statement, 4);
    s.dueAt = sqlite3_column_int64(statement, 5);
    s.result = sqlite3_column_int(statement, 6);
    s.testNumber = Text(statement, 7);
    return s;
}

void BindText(sqlite3_stmt* statement, int index, const std::string& text) {
    sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                      SQLITE_TRANSIENT);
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
    if (checkpointDb != nullptr) sqlite3_close(checkpointDb);
    insert.reset();
    markDelivered.reset();
    if (db != nullptr) sqlite3_close(db);
}

void ContestDatabase::Checkpoints() {
    std::unique_lock<std::mutex> lock(checkpointMutex);
    while (!checkpointWake.wait_for(lock, kCheckpointInterval, [&] { return closing; })) {
        // Passive: it copies what no reader needs and never makes a writer wait.
        sqlite3_wal_checkpoint_v2(checkpointDb, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr,
                                  nullptr);
    }
}

bool ContestDatabase::Fail(const char* doing, std::string& error) {
    error = path + ": " + doing + ": " + (db != nullptr ? sqlite3_errmsg(db) : "out of memory");
    return false;
}

bool ContestDatabase::Execute(const char* sql, std::string& error) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    error = path + ": " + (message != nullptr ? message : sqlite3_errmsg(db));
    sqlite3_free(message);
    return false;
}

bool ContestDatabase::Prepare(const char* sql, Statement& statement, std::string& error) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr) != SQLITE_OK) {
        return Fail("cannot prepare a statement", error);
    }
    statement.reset(raw);
    return true;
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
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        return Fail("cannot open the database", error);
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kBusyTimeoutMilliseconds);
    Statement version;
    if (!Prepare("PRAGMA user_version", version, error)) return false;
    if (sqlite3_step(version.get()) != SQLITE_ROW) return Fail("cannot read the file", error);
    const int found = sqlite3_column_int(version.get(), 0);
    version.reset();
    if (found != 0 && found != kSchemaVersion) {
        error = path + ": made by another version of kelvara-server (schema " +
                std::to_string(found) + ", this one reads " + std::to_string(kSchemaVersion) + ")";
        return false;
    }
    if (found == 0 && mode == Mode::Read) {
        error = path + ": not a contest database of kelvara-server";
        return false;
    }
    if (!Execute("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", error)) return false;
    if (mode == Mode::Serve) {
        // Checkpoints are the checkpoint thread's; a commit never waits for one.
        if (!Execute("PRAGMA wal_autocheckpoint=0", error)) return false;
        if (!Execute("BEGIN IMMEDIATE", error)) return false;
        std::string failure;
        if (!Execute(kSchema, failure) ||
            !Execute(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str(), failure) ||
            !Execute("COMMIT", failure)) {
            Execute("ROLLBACK", error);
            error = failure;
            return false;
        }
    }
    if (!Prepare("INSERT INTO submissions (team, task, compiler, received_at, due_at, result, "
                 "test_number, source) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                 insert, error) ||
        !Prepare("UPDATE submissions SET delivered = 1 WHERE id = ?", markDelivered, error)) {
        return false;
    }
    if (mode == Mode::Serve) {
        if (sqlite3_open_v2(path.c_str(), &checkpointDb,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
            error = path + ": cannot open the database for checkpoints";
            return false;
        }
        sqlite3_busy_timeout(checkpointDb, kBusyTimeoutMilliseconds);
        // A connection knows the file is in WAL mode only once it has read it; until then
        // a checkpoint does nothing.
        char* message = nullptr;
        if (sqlite3_exec(checkpointDb, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr,
                         nullptr, &message) != SQLITE_OK) {
            error = path + ": " + (message != nullptr ? message : "cannot prepare checkpoints");
            sqlite3_free(message);
            return false;
        }
        checkpointThread = std::thread(&ContestDatabase::Checkpoints, this);
    }
    return true;
}

bool ContestDatabase::ContestStart(std::int64_t proposed, std::int64_t& start, bool& resumed,
                                   std::string& error) {
    std::lock_guard<std::mutex> lock(mutex);
    Statement store;
    if (!Prepare("INSERT OR IGNORE INTO contest (name, value) VALUES ('start', ?)", store, error)) {
        return false;
    }
    sqlite3_bind_int64(store.get(), 1, proposed);
    if (sqlite3_step(store.get()) != SQLITE_DONE) return Fail("cannot store the start", error);
    resumed = sqlite3_changes(db) == 0;
    Statement read;
    if (!Prepare("SELECT value FROM contest WHERE name = 'start'", read, error)) return false;
    if (sqlite3_step(read.get()) != SQLITE_ROW) return Fail("cannot read the start", error);
    start = sqlite3_column_int64(read.get(), 0);
    return true;
}

bool ContestDatabase::Add(Submission& submission, const std::string& source, std::string& error) {
    std::lock_guard<std::mutex> lock(mutex);
    sqlite3_stmt* s = insert.get();
    sqlite3_reset(s);
    BindText(s, 1, submission.team);
    BindText(s, 2, submission.task);
    BindText(s, 3, submission.compiler);
    sqlite3_bind_int64(s, 4, submission.receivedAt);
    sqlite3_bind_int64(s, 5, submission.dueAt);
    sqlite3_bind_int(s, 6, submission.result);
    BindText(s, 7, submission.testNumber);
    sqlite3_bind_blob64(s, 8, source.data(), source.size(), SQLITE_STATIC);
    const int step = sqlite3_step(s);
    sqlite3_clear_bindings(s);
    sqlite3_reset(s);
    if (step != SQLITE_DONE) return Fail("cannot store a solution", error);
    submission.id = sqlite3_last_insert_rowid(db);
    ++revision;
    return true;
}

bool ContestDatabase::MarkDelivered(std::int64_t id, std::string& error) {
    std::lock_guard<std::mutex> lock(mutex);
    // Without a sync of its own: the mark is in the WAL at once, so it outlives a crash
    // of the server, and the next solution's sync takes it to the disk. Only a power
    // cut in between can lose it, and then the team gets that verdict once more.
    std::string ignored;
    Execute("PRAGMA synchronous=NORMAL", ignored);
    sqlite3_stmt* s = markDelivered.get();
    sqlite3_reset(s);
    sqlite3_bind_int64(s, 1, id);
    const int step = sqlite3_step(s);
    sqlite3_reset(s);
    Execute("PRAGMA synchronous=FULL", ignored);
    if (step != SQLITE_DONE) return Fail("cannot record a delivery", error);
    return true;
}

// `where` may use ?1 for `now`.
bool ContestDatabase::SelectSubmissions(const char* where, std::int64_t now,
                                        std::vector<Submission>& out, std::string& error) {
    std::lock_guard<std::mutex> lock(mutex);
    Statement select;
    const std::string sql =
        std::string(kSubmissionColumns) + " FROM submissions WHERE " + where + " ORDER BY id";
    if (!Prepare(sql.c_str(), select, error)) return false;
    sqlite3_bind_int64(select.get(), 1, now);
    out.clear();
    int step;
    while ((step = sqlite3_step(select.get())) == SQLITE_ROW) {
        out.push_back(ReadSubmission(select.get()));
    }
    return step == SQLITE_DONE || Fail("cannot read the solutions", error);
}

bool ContestDatabase::Unjudged(std::int64_t now, std::vector<Submission>& out, std::string& error) {
    return SelectSubmissions("due_at > ?1", now, out, error);
}

bool ContestDatabase::Undelivered(std::int64_t now, std::vector<Submission>& out,
                                  std::string& error) {
    return SelectSubmissions("delivered = 0 AND due_at <= ?1", now, out, error);
}

bool ContestDatabase::Solved(std::int64_t now,
                             std::vector<std::pair<std::string, std::string>>& out,
                             std::string& error) {
    std::vector<Submission> accepted;
    if (!SelectSubmissions("result = 0 AND due_at <= ?1", now, accepted, error)) return false;
    out.clear();
    for (const Submission& s : accepted) out.emplace_back(s.team, s.task);
    return true;
}

bool ContestDatabase::Attempts(std::int64_t now, std::int64_t hiddenFrom,
                               std::vector<TaskAttempts>& out, std::string& error) {
    // A solution is shown judged when due by ?1 and received before ?2. The first shown
    // accepted solution of each team and task ends its counts; a compilation error
    // (result 1) is judged but is not a try.
    static const char* const kAttempts = R"sql(
        WITH seen AS (
            SELECT id, team, task, received_at, result,
                   due_at <= ?1 AND received_at < ?2 AS shown
            FROM submissions),
        first_ok AS (
            SELECT team, task, MIN(id) AS id FROM seen
            WHERE shown AND result = 0 GROUP BY team, task)
        SELECT s.team, s.task, f.id IS NOT NULL,
               COALESCE((SELECT received_at FROM submissions WHERE id = f.id), 0),
               SUM(s.shown AND s.result NOT IN (0, 1) AND (f.id IS NULL OR s.id < f.id)),
               SUM(s.shown AND (f.id IS NULL OR s.id <= f.id)),
               SUM(NOT s.shown AND (f.id IS NULL OR s.id < f.id))
        FROM seen AS s LEFT JOIN first_ok AS f ON f.team = s.team AND f.task = s.task
        GROUP BY s.team, s.task
        ORDER BY s.team, s.task)sql";
    std::lock_guard<std::mutex> lock(mutex);
    Statement select;
    if (!Prepare(kAttempts, select, error)) return false;
    sqlite3_bind_int64(select.get(), 1, now);
    sqlite3_bind_int64(select.get(), 2, hiddenFrom);
    out.clear();
    int step;
    while ((step = sqlite3_step(select.get())) == SQLITE_ROW) {
        TaskAttempts row;
        row.team = Text(select.get(), 0);
        row.task = Text(select.get(), 1);
        row.solved = sqlite3_column_int(select.get(), 2) != 0;
        row.acceptedAt = sqlite3_column_int64(select.get(), 3);
        row.rejected = sqlite3_column_int(select.get(), 4);
        row.judged = sqlite3_column_int(select.get(), 5);
        row.pending = sqlite3_column_int(select.get(), 6);
        out.push_back(row);
    }
    return step == SQLITE_DONE || Fail("cannot read the standings", error);
}

bool ContestDatabase::ReadActivity(std::int64_t now, std::int64_t hiddenFrom, Activity& out,
                                   std::string& error) {
    static const char* const kActivity = R"sql(
        SELECT COALESCE(MAX(received_at), 0),
               COALESCE(MAX(CASE WHEN due_at <= ?1 AND received_at < ?2 THEN due_at END), 0),
               COALESCE(MIN(CASE WHEN due_at > ?1 THEN due_at END), 0)
        FROM submissions)sql";
    std::lock_guard<std::mutex> lock(mutex);
    Statement select;
    if (!Prepare(kActivity, select, error)) return false;
    sqlite3_bind_int64(select.get(), 1, now);
    sqlite3_bind_int64(select.get(), 2, hiddenFrom);
    if (sqlite3_step(select.get()) != SQLITE_ROW) return Fail("cannot read the standings", error);
    out.lastReceivedAt = sqlite3_column_int64(select.get(), 0);
    out.lastShownDueAt = sqlite3_column_int64(select.get(), 1);
    out.nextDueAt = sqlite3_column_int64(select.get(), 2);
    return true;
}

bool ContestDatabase::ForEachSource(
    const std::function<bool(const Submission&, const std::string&)>& visit, std::string& error) {
    std::lock_guard<std::mutex> lock(mutex);
    Statement select;
    const std::string sql =
        std::string(kSubmissionColumns) + ", source FROM submissions ORDER BY id";
    constexpr int kSourceColumn = 8;
    if (!Prepare(sql.c_str(), select, error)) return false;
    int step;
    while ((step = sqlite3_step(select.get())) == SQLITE_ROW) {
        const auto* bytes =
            static_cast<const char*>(sqlite3_column_blob(select.get(), kSourceColumn));
        const std::string source(
            bytes != nullptr ? bytes : "",
            static_cast<std::size_t>(sqlite3_column_bytes(select.get(), kSourceColumn)));
        if (!visit(ReadSubmission(select.get()), source)) return true;
    }
    return step == SQLITE_DONE || Fail("cannot read the solutions", error);
}

}  // namespace kelvara::server
