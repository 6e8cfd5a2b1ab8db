#include "tools/server/ContestDatabase.h"

#include <SQLiteCpp/Backup.h>
#include <SQLiteCpp/SQLiteCpp.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "protocol/Verdict.h"
#include "tools/server/DatabaseLock.h"

namespace kelvara::server {
namespace {

// user_version of the tables below; a file of another version is not touched, except
// that one of kOldestSchema is read, and served after the columns it lacks are added.
constexpr int kSchemaVersion = 3;
constexpr int kOldestSchema = 1;
// What version 2 adds to version 1: the judge's reason and its claims.
constexpr const char* kUpgradeFrom1 = R"sql(
ALTER TABLE submissions ADD COLUMN message TEXT NOT NULL DEFAULT '';
ALTER TABLE submissions ADD COLUMN claimed INTEGER NOT NULL DEFAULT 0;
)sql";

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
    due_at      INTEGER NOT NULL,                   -- judged from then on; same clock;
                                                    -- kNever while a judge has to run it
    result      INTEGER NOT NULL,
    test_number TEXT NOT NULL,
    source      BLOB NOT NULL,
    delivered   INTEGER NOT NULL DEFAULT 0,
    message     TEXT NOT NULL DEFAULT '',           -- the judge's one line of why
    claimed     INTEGER NOT NULL DEFAULT 0          -- a judge has taken it (ms it did)
);
-- Each index costs every solution's commit a page of its own, so there are few: the
-- verdicts not yet delivered (what a start reads, and what a delivery's mark leaves) ...
CREATE INDEX IF NOT EXISTS submissions_undelivered ON submissions (due_at) WHERE delivered = 0;
-- ... which and a team's tasks (the standings' index below) replace these two of
-- earlier versions.
DROP INDEX IF EXISTS submissions_open;
DROP INDEX IF EXISTS submissions_team_task;
-- Every column the standings read: a scoreboard is built from this index alone, never
-- from the rows, whose sources would make each build read the whole contest.
CREATE INDEX IF NOT EXISTS submissions_standings
    ON submissions (team, task, id, received_at, due_at, result);
-- Version 3: the judged tasks' packages as the contest's first start found them
-- (tools/server/PackageRecord.h). Version 2's files gain these tables as they are served.
CREATE TABLE IF NOT EXISTS package_tests (
    task     TEXT NOT NULL,
    position INTEGER NOT NULL,  -- the test's number, from 1
    name     TEXT NOT NULL,     -- below data/, without .in
    input    TEXT NOT NULL,     -- SHA-256 of NAME.in, hex
    answer   TEXT NOT NULL,     -- of NAME.ans
    PRIMARY KEY (task, position)
);
CREATE TABLE IF NOT EXISTS package_time_limits (
    task    TEXT PRIMARY KEY,
    seconds REAL NOT NULL,  -- found from the package's accepted submissions
    how     TEXT NOT NULL   -- how, in words, for the log
);
-- The solutions waiting for a judge, oldest first: what a judge's claim reads.
CREATE INDEX IF NOT EXISTS submissions_waiting ON submissions (id)
    WHERE claimed = 0 AND due_at = 9223372036854775807;
)sql";

constexpr const char* kSubmissionColumns =
    "SELECT id, team, task, compiler, received_at, due_at, result, test_number, message";
// Version 1 had no message.
constexpr const char* kSubmissionColumns1 =
    "SELECT id, team, task, compiler, received_at, due_at, result, test_number, ''";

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
    s.message = statement.getColumn(8).getString();
    return s;
}

// `path` as a file: URI's path: the characters a URI gives meaning to, escaped.
std::string UriPath(const std::string& path) {
    static const char* kHex = "0123456789ABCDEF";
    std::string uri;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x21 || byte > 0x7e || c == '%' || c == '?' || c == '#') {
            uri += '%';
            uri += kHex[byte >> 4];
            uri += kHex[byte & 15];
        } else {
            uri += c;
        }
    }
    return uri;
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
    readDb.reset();
    insert.reset();
    markDelivered.reset();
    if (db && databaseLock && Lost().empty()) {
        // The last act of a clean stop: the next start need not look for a WAL.
        db->tryExec("UPDATE contest SET value = 0 WHERE name = 'running'");
    }
    db.reset();
}

template <typename Work>
bool ContestDatabase::Try(const char* doing, std::string& error, Work&& work) {
    try {
        work();
        return true;
    } catch (const SQLite::Exception& failure) {
        // SQLite's message for the code when the connection's own was overwritten by a
        // later call (it then says "not an error").
        std::string words = failure.what();
        if (words.empty() || words == "not an error") {
            words = sqlite3_errstr(failure.getExtendedErrorCode() > 0
                                       ? failure.getExtendedErrorCode()
                                       : failure.getErrorCode());
        }
        error = path + ": " + doing + ": " + words;
        return false;
    }
}

bool ContestDatabase::Open(Mode mode, std::string& error, bool acceptLostWal) {
    std::lock_guard<std::mutex> guard(mutex);
    if (mode == Mode::Serve) return OpenServing(acceptLostWal, error);
    // A read-only file (a backup kept safe) opens as it is; one in WAL mode that has no
    // WAL and cannot have one made beside it opens as immutable: nothing writes it.
    const auto openRead = [&](const std::string& name, int flags) {
        db = std::make_unique<SQLite::Database>(name, flags, kBusyTimeoutMilliseconds);
        return db->execAndGet("PRAGMA user_version").getInt();
    };
    int found = 0;
    std::string first;
    const bool opened =
        Try("cannot open the database", first, [&] {
            found = openRead(path, SQLite::OPEN_READONLY | SQLite::OPEN_NOMUTEX);
        }) ||
        Try("cannot open the database", error, [&] {
            if (::access(path.c_str(), R_OK) != 0) throw SQLite::Exception(first);
            found = openRead("file:" + UriPath(path) + "?immutable=1",
                             SQLite::OPEN_READONLY | SQLite::OPEN_NOMUTEX | SQLite::OPEN_URI);
        });
    if (!opened) {
        if (error.empty() || ::access(path.c_str(), R_OK) != 0) error = first;
        return false;
    }
    if (found != 0 && (found < kOldestSchema || found > kSchemaVersion)) {
        error = path + ": made by another version of kelvara-server (schema " +
                std::to_string(found) + ", this one reads " + std::to_string(kOldestSchema) +
                " to " + std::to_string(kSchemaVersion) + ")";
        return false;
    }
    schema = found;
    if (found == 0) {
        error = path + ": not a contest database of kelvara-server";
        return false;
    }
    return true;
}

bool ContestDatabase::OpenServing(bool acceptLostWal, std::string& error) {
    // Sources are the teams' work: the file is made readable by its owner only
    // (SQLite gives its -wal and -shm files the same rights).
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    ::close(fd);
    databaseLock = std::make_unique<DatabaseLock>(path);
    if (!databaseLock->Take(error)) {
        databaseLock.reset();
        return false;
    }
    struct stat wal {};
    const bool hadWal = ::stat((path + "-wal").c_str(), &wal) == 0;
    const int flags = SQLite::OPEN_READWRITE | SQLite::OPEN_NOMUTEX;
    int found = 0;
    std::string damage;
    const bool opened = Try("cannot open the database", error, [&] {
        db = std::make_unique<SQLite::Database>(path, flags, kBusyTimeoutMilliseconds);
        found = db->execAndGet("PRAGMA user_version").getInt();
        SQLite::Statement check(*db, "PRAGMA quick_check(5)");
        while (check.executeStep()) {
            const std::string line = check.getColumn(0).getString();
            if (line != "ok") damage += (damage.empty() ? "" : "; ") + line;
        }
    });
    if (!opened || !damage.empty()) {
        const std::string why = opened ? damage : error;
        error = path + " is damaged (" + why +
                "); the server does not serve it. Save what can be read: kelvara-server "
                "export --database " + path + " DIR writes every solution it can read as a "
                "file, and sqlite3 " + path + " .recover | sqlite3 NEW.db rebuilds a "
                "database to serve (database = NEW.db)";
        // A file that is not SQLite's at all says so plainly.
        if (!opened && why.find("not a database") == std::string::npos) {
            error = why;
        }
        return false;
    }
    if (found != 0 && (found < kOldestSchema || found > kSchemaVersion)) {
        error = path + ": made by another version of kelvara-server (schema " +
                std::to_string(found) + ", this one reads " + std::to_string(kOldestSchema) +
                " to " + std::to_string(kSchemaVersion) + ")";
        return false;
    }
    bool unclean = false;
    if (found != 0 && !Try("cannot read the database", error, [&] {
            SQLite::Statement running(*db, "SELECT value FROM contest WHERE name = 'running'");
            unclean = running.executeStep() && running.getColumn(0).getInt64() != 0;
        })) {
        return false;
    }
    if (unclean && !hadWal && !acceptLostWal) {
        error = path + "-wal is missing, but the server that last served " + path +
                " did not stop cleanly: the solutions it took last were in that file. Put "
                "it back beside " + path + " and start again; to serve " + path +
                " without them, start with --accept-lost-wal";
        return false;
    }
    const bool ready = Try("cannot set up the database", error, [&] {
        db->exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;");
        // Checkpoints are the checkpoint thread's; a commit never waits for one.
        db->exec("PRAGMA wal_autocheckpoint=0");
        db->exec("PRAGMA journal_size_limit=" + std::to_string(walLimit));
        SQLite::Transaction transaction(*db, SQLite::TransactionBehavior::IMMEDIATE);
        if (found == 1) db->exec(kUpgradeFrom1);
        db->exec(kSchema);
        db->exec("PRAGMA user_version=" + std::to_string(kSchemaVersion));
        db->exec("INSERT OR REPLACE INTO contest (name, value) VALUES ('running', 1)");
        transaction.commit();
        // The mark is in the file itself, not only in its WAL: only then does a WAL
        // that goes missing after a crash show.
        if (sqlite3_wal_checkpoint_v2(db->getHandle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE,
                                      nullptr, nullptr) != SQLITE_OK) {
            throw SQLite::Exception(db->getHandle(), db->getErrorCode());
        }
        insert = std::make_unique<SQLite::Statement>(
            *db,
            "INSERT INTO submissions (team, task, compiler, received_at, due_at, result, "
            "test_number, source) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        markDelivered = std::make_unique<SQLite::Statement>(
            *db, "UPDATE submissions SET delivered = 1 WHERE id = ?");
        schema = kSchemaVersion;
        // A connection knows the file is in WAL mode only once it has read it; until
        // then a checkpoint does nothing.
        readDb = std::make_unique<SQLite::Database>(path, flags, kBusyTimeoutMilliseconds);
        // The standings' query groups in temporary tables: in memory, so that building a
        // board writes no file beside the solutions' syncs; and a cache that holds the
        // standings' index whole (-KiB).
        readDb->exec("PRAGMA journal_mode=WAL; PRAGMA temp_store=MEMORY; "
                     "PRAGMA cache_size=-16384");
        checkpointDb = std::make_unique<SQLite::Database>(path, flags, kBusyTimeoutMilliseconds);
        checkpointDb->exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;");
    });
    if (!ready) return false;
    struct stat file {};
    if (::stat(path.c_str(), &file) == 0) {
        identity.device = file.st_dev;
        identity.inode = file.st_ino;
    }
    if (::stat((path + "-wal").c_str(), &wal) == 0) {
        identity.walDevice = wal.st_dev;
        identity.walInode = wal.st_ino;
    }
    checkpointThread = std::thread(&ContestDatabase::Checkpoints, this);
    return true;
}

std::unique_lock<std::mutex> ContestDatabase::ReadLock() {
    return std::unique_lock<std::mutex>(readDb ? readMutex : mutex);
}

SQLite::Database& ContestDatabase::Reader() {
    return readDb ? *readDb : *db;
}

void ContestDatabase::DescribeHolder(const std::string& what) {
    if (databaseLock) databaseLock->Describe(what);
}

bool ContestDatabase::InPlace(std::string& why) const {
    struct stat now {};
    if (::stat(path.c_str(), &now) != 0) {
        why = path + " was removed while the server ran";
        return false;
    }
    if (now.st_dev != identity.device || now.st_ino != identity.inode) {
        why = path + " was replaced by another file while the server ran";
        return false;
    }
    const std::string walPath = path + "-wal";
    if (::stat(walPath.c_str(), &now) != 0) {
        why = walPath + " was removed while the server ran";
        return false;
    }
    if (now.st_dev != identity.walDevice || now.st_ino != identity.walInode) {
        why = walPath + " was replaced by another file while the server ran";
        return false;
    }
    return true;
}

std::string ContestDatabase::Lost() const {
    std::lock_guard<std::mutex> guard(lostMutex);
    return lost;
}

void ContestDatabase::Watch() {
    if (lossReported) return;
    std::string why = Lost();
    if (why.empty() && InPlace(why)) return;
    // What the server took is still in the files it has open: a copy of it goes beside
    // the path, for the operator to serve again.
    const std::string rescue = path + ".rescued-" + std::to_string(Now() / 1000);
    std::string copied;
    if (BackupTo(rescue, copied)) {
        copied = "everything the server held is copied to " + rescue;
    } else {
        copied = "no copy could be made of what it held: " + copied;
    }
    {
        std::lock_guard<std::mutex> guard(lostMutex);
        lost = why;
    }
    lossReported = true;
    if (report) {
        report(why + ": no more solutions are taken (teams get 500); " + copied +
               ". Stop the server, put the contest back in place (database = FILE) and "
               "start it again");
    }
}

void ContestDatabase::Checkpoints() {
    std::unique_lock<std::mutex> guard(checkpointMutex);
    auto next = std::chrono::steady_clock::now();
    while (!checkpointWake.wait_for(guard, kWalWatchInterval, [&] { return closing; })) {
        struct stat wal {};
        const bool over =
            ::stat((path + "-wal").c_str(), &wal) == 0 && wal.st_size > walLimit;
        if (!over && std::chrono::steady_clock::now() < next) continue;
        next = std::chrono::steady_clock::now() + kCheckpointInterval;
        Watch();
        Checkpoint(over);
    }
}

void ContestDatabase::Checkpoint(bool restart) {
    sqlite3* handle = checkpointDb->getHandle();
    // Passive: it copies what no reader needs and never makes a writer wait.
    int result =
        sqlite3_wal_checkpoint_v2(handle, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    if (result == SQLITE_BUSY) {
        const auto now = std::chrono::steady_clock::now();
        if (!checkpointBusySince) checkpointBusySince = now;
        if (now - *checkpointBusySince < kCheckpointBusyReported) return;
    } else {
        checkpointBusySince.reset();
    }
    std::string failure;
    const auto failed = [&](sqlite3* connection) {
        if (result == SQLITE_OK) return;
        failure = path + ": checkpoint failed: " + sqlite3_errmsg(connection) + " (" +
                  sqlite3_errstr(result) + ")";
    };
    failed(handle);
    if (result == SQLITE_OK && restart) {
        // Under steady load a passive checkpoint never catches up, so SQLite never starts
        // the WAL over: a restart makes the next commit write it from its beginning again
        // (and cut what grew past journal_size_limit). It holds every writer while it
        // copies what the passive round left, so it runs on the writer's own connection,
        // under both locks: the standings' build is over, the group being written is in,
        // and each waiter wakes the moment it ends (SQLite's busy handler would sleep in
        // steps of up to 100 ms). It never truncates the whole file: freeing a WAL's
        // blocks takes the file system tens of milliseconds, all of them a "101"'s.
        // Another process reading (a backup) makes it wait for the next round instead.
        const std::lock_guard<std::mutex> reads(readMutex);
        const std::lock_guard<std::mutex> writes(mutex);
        sqlite3* writer = db->getHandle();
        sqlite3_busy_timeout(writer, 0);
        result =
            sqlite3_wal_checkpoint_v2(writer, nullptr, SQLITE_CHECKPOINT_RESTART, nullptr, nullptr);
        sqlite3_busy_timeout(writer, kBusyTimeoutMilliseconds);
        if (result == SQLITE_BUSY) result = SQLITE_OK;
        failed(writer);
    }
    if (failure == lastCheckpointError) return;
    if (report) {
        report(failure.empty() ? path + ": checkpoints work again" : failure);
    }
    lastCheckpointError = failure;
}

bool ContestDatabase::ContestStart(const Contest& proposed, Contest& out, std::string& error) {
    std::lock_guard<std::mutex> guard(mutex);
    return Try("cannot store the start", error, [&] {
        SQLite::Transaction transaction(*db, SQLite::TransactionBehavior::IMMEDIATE);
        const auto stored = [&](const char* name, std::int64_t& value) {
            SQLite::Statement read(*db, "SELECT value FROM contest WHERE name = ?");
            read.bind(1, name);
            if (!read.executeStep()) return false;
            value = read.getColumn(0).getInt64();
            return true;
        };
        const auto store = [&](const char* name, std::int64_t value) {
            SQLite::Statement write(*db,
                                    "INSERT OR REPLACE INTO contest (name, value) VALUES (?, ?)");
            write.bind(1, name);
            write.bind(2, value);
            write.exec();
        };
        out = Contest();
        out.resumed = stored("start", out.start);
        if (!out.resumed) {
            out = proposed;
            store("start", proposed.start);
            store("start_in", proposed.startInSeconds);
        } else {
            stored("start_in", out.startInSeconds);
            stored("length", out.lengthSeconds);
            out.resumed = true;
        }
        store("length", proposed.lengthSeconds);
        transaction.commit();
    });
}

bool ContestDatabase::Usage(std::int64_t since, std::map<std::string, TeamUsage>& out,
                            std::string& error) {
    const auto guard = ReadLock();
    SQLite::Database& reader = Reader();
    out.clear();
    return Try("cannot read the solutions", error, [&] {
        SQLite::Statement bytes(reader,
                                "SELECT team, SUM(length(source)) FROM submissions GROUP BY team");
        while (bytes.executeStep()) {
            out[bytes.getColumn(0).getString()].storedBytes = bytes.getColumn(1).getInt64();
        }
        SQLite::Statement recent(
            reader, "SELECT team, received_at FROM submissions WHERE received_at >= ? ORDER BY id");
        recent.bind(1, since);
        while (recent.executeStep()) {
            out[recent.getColumn(0).getString()].recentReceived.push_back(
                recent.getColumn(1).getInt64());
        }
    });
}

bool ContestDatabase::BackupTo(const std::string& file, std::string& error) {
    const std::string part = file + ".part";
    const int fd = ::open(part.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot create " + part + ": " + std::strerror(errno);
        return false;
    }
    ::close(fd);
    const auto guard = ReadLock();
    SQLite::Database& source = Reader();
    std::string copyError;
    const bool copied = Try("cannot copy the database", copyError, [&] {
        SQLite::Database copy(part, SQLite::OPEN_READWRITE);
        SQLite::Backup backup(copy, source);
        backup.executeStep();  // every page, in one read transaction: a consistent copy
        copy.exec("PRAGMA journal_mode=DELETE");
    });
    int synced = copied ? ::open(part.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    const bool whole = synced >= 0 && ::fsync(synced) == 0;
    if (synced >= 0) ::close(synced);
    if (!copied || !whole || ::rename(part.c_str(), file.c_str()) != 0) {
        error = copied ? "cannot write " + file + ": " + std::strerror(errno) : copyError;
        ::unlink(part.c_str());
        return false;
    }
    return true;
}

bool ContestDatabase::Commit(Write& write, std::string& error) {
    std::unique_lock<std::mutex> lock(queueMutex);
    queue.push_back(&write);
    while (!write.done) {
        if (writing) {
            groupDone.wait(lock);
            continue;
        }
        // No group is being written: this writer writes the queue, its own write in it.
        writing = true;
        std::vector<Write*> group;
        group.swap(queue);
        lock.unlock();
        {
            std::lock_guard<std::mutex> writer(mutex);
            WriteGroup(group);
        }
        lock.lock();
        for (Write* each : group) each->done = true;
        writing = false;
        groupDone.notify_all();
    }
    if (!write.stored) error = write.error;
    return write.stored;
}

void ContestDatabase::WriteGroup(const std::vector<Write*>& group) {
    // A file removed or replaced under the server takes what is stored in it along: the
    // check comes before every group, not only on the checkpoint thread's round.
    std::string why = Lost();
    if (why.empty() && databaseLock && !InPlace(why)) {
        std::lock_guard<std::mutex> guard(lostMutex);
        lost = why;
    }
    bool synced = false;
    for (const Write* write : group) synced = synced || write->synced;
    std::string failed;
    const bool begun = Try("cannot begin a transaction", failed, [&] {
        if (synced != syncedNow) {
            db->exec(synced ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
            syncedNow = synced;
        }
        db->exec("BEGIN IMMEDIATE");
    });
    for (std::size_t i = 0; i < group.size(); ++i) {
        Write* write = group[i];
        if (!begun) {
            write->error = failed;
        } else if (!why.empty() && write->refusedWhenLost) {
            write->error = why;
        } else {
            std::string ignored;
            Try("cannot mark a write", write->error, [&] { db->exec("SAVEPOINT one"); });
            write->stored = write->error.empty() && Try(write->doing, write->error, write->work);
            Try("cannot end a write", ignored, [&] {
                if (!write->stored) db->exec("ROLLBACK TO one");
                db->exec("RELEASE one");
            });
            if (sqlite3_get_autocommit(db->getHandle()) != 0) {
                // SQLite ended the whole transaction with the failure (a full disk, an
                // I/O error): what the group wrote before it went too, and what comes
                // after must not run outside a transaction. Each of the others is
                // written again alone.
                for (Write* other : group) {
                    if (other == write) continue;
                    other->stored = false;
                    other->error.clear();
                    WriteGroup({other});
                }
                return;
            }
        }
    }
    if (!begun) return;
    std::string ignored;
    if (Try("cannot commit", failed, [&] { db->exec("COMMIT"); })) return;
    Try("cannot roll back", ignored, [&] { db->exec("ROLLBACK"); });
    for (Write* write : group) {
        if (!write->stored) continue;
        write->stored = false;
        write->error = failed;
        // One write that cannot be committed (a full disk, a file size limit) does not
        // take the others of its group along: each is tried again alone.
        if (group.size() > 1) {
            write->error.clear();
            WriteGroup({write});
        }
    }
}

bool ContestDatabase::Add(Submission& submission, const std::string& source, std::string& error) {
    Write write{"cannot store a solution", [&] {
                    SQLite::Statement& s = *insert;
                    // The statement lets go of the bytes it was lent, whatever happens.
                    struct Release {
                        SQLite::Statement& s;
                        ~Release() {
                            s.tryReset();
                            // Every binding is set again before the next step.
                            try {
                                s.clearBindings();
                            } catch (const SQLite::Exception&) {
                            }
                        }
                    } release{s};
                    s.bindNoCopy(1, submission.team);
                    s.bindNoCopy(2, submission.task);
                    s.bindNoCopy(3, submission.compiler);
                    s.bind(4, submission.receivedAt);
                    s.bind(5, submission.dueAt);
                    s.bind(6, submission.result);
                    s.bindNoCopy(7, submission.testNumber);
                    s.bindNoCopy(8, static_cast<const void*>(source.data()),
                                 static_cast<int>(source.size()));
                    s.exec();
                    submission.id = db->getLastInsertRowid();
                }};
    if (!Commit(write, error)) return false;
    ++revision;
    return true;
}

bool ContestDatabase::MarkDelivered(std::int64_t id, std::string& error) {
    Write write{"cannot record a delivery", [&] {
                    struct Release {
                        SQLite::Statement& s;
                        ~Release() { s.tryReset(); }
                    } release{*markDelivered};
                    markDelivered->bind(1, id);
                    markDelivered->exec();
                }};
    write.synced = false;
    write.refusedWhenLost = false;
    return Commit(write, error);
}

// `where` may use ?1 for `now`.
bool ContestDatabase::SelectSubmissions(const char* where, std::int64_t now,
                                        std::vector<Submission>& out, std::string& error) {
    std::lock_guard<std::mutex> lock(mutex);
    out.clear();
    return Try("cannot read the solutions", error, [&] {
        SQLite::Statement select(*db, std::string(Columns()) + " FROM submissions WHERE " +
                                          where + " ORDER BY id");
        select.bind(1, now);
        while (select.executeStep()) out.push_back(ReadSubmission(select));
    });
}

bool ContestDatabase::Unjudged(std::int64_t now, std::vector<Submission>& out, std::string& error) {
    // A verdict is delivered only once it is due: no solution not yet due is delivered.
    return SelectSubmissions("delivered = 0 AND due_at > ?1", now, out, error);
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
    const auto guard = ReadLock();
    out.clear();
    return Try("cannot read the standings", error, [&] {
        SQLite::Statement select(Reader(), kAttempts);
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
    const auto guard = ReadLock();
    return Try("cannot read the standings", error, [&] {
        SQLite::Statement select(Reader(), kActivity);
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
    constexpr int kSourceColumn = 9;
    return Try("cannot read the solutions", error, [&] {
        SQLite::Statement select(
            *db, std::string(Columns()) + ", source FROM submissions ORDER BY id");
        while (select.executeStep()) {
            const SQLite::Column column = select.getColumn(kSourceColumn);
            const auto* bytes = static_cast<const char*>(column.getBlob());
            const std::string source(bytes != nullptr ? bytes : "",
                                     static_cast<std::size_t>(column.getBytes()));
            if (!visit(ReadSubmission(select), source)) return;
        }
    });
}

const char* ContestDatabase::Columns() const {
    return schema == 1 ? kSubmissionColumns1 : kSubmissionColumns;
}

bool ContestDatabase::ReleaseClaims(std::string& error) {
    std::lock_guard<std::mutex> lock(mutex);
    return Try("cannot take up the solutions being judged", error, [&] {
        SQLite::Statement release(*db, "UPDATE submissions SET claimed = 0 "
                                       "WHERE claimed <> 0 AND due_at = ?");
        release.bind(1, kNever);
        release.exec();
    });
}

bool ContestDatabase::Claim(Submission& out, std::string& source, bool& found, std::string& error,
                            const std::set<std::string>& skipTasks) {
    found = false;
    if (!Lost().empty()) return true;
    std::string skip;
    for (std::size_t i = 0; i < skipTasks.size(); ++i) skip += i == 0 ? "?" : ", ?";
    Write write{"cannot claim a solution to judge", [&] {
                    found = false;
                    SQLite::Statement claim(
                        *db,
                        "UPDATE submissions SET claimed = ?1 WHERE id = (SELECT id FROM "
                        "submissions WHERE claimed = 0 AND due_at = 9223372036854775807" +
                            (skip.empty() ? std::string() : " AND task NOT IN (" + skip + ")") +
                            " ORDER BY id LIMIT 1) "
                            "RETURNING id, team, task, compiler, received_at, due_at, result, "
                            "test_number, message, source");
                    claim.bind(1, Now());
                    int at = 2;
                    for (const std::string& task : skipTasks) claim.bind(at++, task);
                    if (!claim.executeStep()) return;
                    out = ReadSubmission(claim);
                    const SQLite::Column column = claim.getColumn(9);
                    const auto* bytes = static_cast<const char*>(column.getBlob());
                    source.assign(bytes != nullptr ? bytes : "",
                                  static_cast<std::size_t>(column.getBytes()));
                    found = true;
                    // The statement must finish for the change to be made.
                    while (claim.executeStep()) {
                    }
                }};
    write.synced = false;
    if (Commit(write, error)) return true;
    found = false;
    return false;
}

bool ContestDatabase::StoreVerdict(Submission& judged, std::string& error) {
    Write write{"cannot store a verdict", [&] {
                    SQLite::Statement update(
                        *db,
                        "UPDATE submissions SET result = ?, test_number = ?, message = ?, "
                        "due_at = ? WHERE id = ? AND due_at = ?");
                    update.bind(1, judged.result);
                    update.bind(2, judged.testNumber);
                    update.bind(3, judged.message);
                    update.bind(4, judged.dueAt);
                    update.bind(5, judged.id);
                    update.bind(6, kNever);
                    if (update.exec() != 1) {
                        throw SQLite::Exception("the solution was judged already", SQLITE_ERROR);
                    }
                }};
    if (!Commit(write, error)) return false;
    ++revision;
    return true;
}

bool ContestDatabase::ReadPackage(const std::string& task, PackageRecord& out, bool& found,
                                  std::string& error) {
    std::lock_guard<std::mutex> lock(mutex);
    out = PackageRecord{};
    found = false;
    return Try("cannot read the packages' record", error, [&] {
        SQLite::Statement tests(*db,
                                "SELECT name, input, answer FROM package_tests "
                                "WHERE task = ? ORDER BY position");
        tests.bind(1, task);
        while (tests.executeStep()) {
            out.tests.push_back({tests.getColumn(0).getString(), tests.getColumn(1).getString(),
                                 tests.getColumn(2).getString()});
        }
        found = !out.tests.empty();
        SQLite::Statement limit(*db, "SELECT seconds, how FROM package_time_limits WHERE task = ?");
        limit.bind(1, task);
        if (limit.executeStep()) {
            out.measuredSeconds = limit.getColumn(0).getDouble();
            out.measuredHow = limit.getColumn(1).getString();
        }
    });
}

bool ContestDatabase::StorePackage(const std::string& task, const PackageRecord& record,
                                   std::string& error) {
    Write write{
        "cannot store the packages' record", [&] {
            SQLite::Statement drop(*db, "DELETE FROM package_tests WHERE task = ?");
            drop.bind(1, task);
            drop.exec();
            SQLite::Statement dropLimit(*db, "DELETE FROM package_time_limits WHERE task = ?");
            dropLimit.bind(1, task);
            dropLimit.exec();
            SQLite::Statement add(*db,
                                  "INSERT INTO package_tests (task, position, name, input, "
                                  "answer) VALUES (?, ?, ?, ?, ?)");
            int position = 0;
            for (const PackageRecord::Test& test : record.tests) {
                add.bind(1, task);
                add.bind(2, ++position);
                add.bind(3, test.name);
                add.bind(4, test.input);
                add.bind(5, test.answer);
                add.exec();
                add.reset();
            }
            if (record.measuredSeconds > 0) {
                SQLite::Statement limit(*db,
                                        "INSERT INTO package_time_limits (task, seconds, how) "
                                        "VALUES (?, ?, ?)");
                limit.bind(1, task);
                limit.bind(2, record.measuredSeconds);
                limit.bind(3, record.measuredHow);
                limit.exec();
            }
        }};
    return Commit(write, error);
}

}  // namespace kelvara::server
