#include "client/SubmissionHistory.h"

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "protocol/ParserText.h"

namespace kelvara {
namespace {

// user_version of the tables below; a file of a newer version is not touched.
constexpr int kSchemaVersion = 1;

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS submissions (
    id            INTEGER PRIMARY KEY AUTOINCREMENT,  -- never reused
    server        TEXT NOT NULL,                      -- "host:port"
    sent_at       INTEGER NOT NULL,                   -- s since the Unix epoch
    task_id       BLOB NOT NULL,                      -- server texts: Windows-1251 bytes
    task_name     BLOB NOT NULL,
    compiler_id   BLOB NOT NULL,
    compiler_name BLOB NOT NULL,
    size          INTEGER NOT NULL,
    source        BLOB NOT NULL                       -- the bytes sent
);
CREATE INDEX IF NOT EXISTS submissions_task ON submissions (server, task_id);
CREATE TABLE IF NOT EXISTS answers (
    id            INTEGER PRIMARY KEY AUTOINCREMENT,  -- the order of arrival
    submission    INTEGER NOT NULL REFERENCES submissions (id) ON DELETE CASCADE,
    code          TEXT NOT NULL,
    result        BLOB NOT NULL,
    test_number   BLOB NOT NULL,
    message       BLOB NOT NULL,
    received_at   INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS answers_submission ON answers (submission);
)sql";

// The oldest solution of a task that awaits a first answer ("101", "210"), or a verdict.
constexpr const char* kAwaitingFirstAnswer =
    "SELECT id FROM submissions s WHERE server = ?1 AND task_id = ?2 AND NOT EXISTS "
    "(SELECT 1 FROM answers a WHERE a.submission = s.id) ORDER BY id LIMIT 1";
constexpr const char* kAwaitingVerdict =
    "SELECT id FROM submissions s WHERE server = ?1 AND task_id = ?2 AND NOT EXISTS "
    "(SELECT 1 FROM answers a WHERE a.submission = s.id AND a.code IN ('202', '210')) "
    "ORDER BY id LIMIT 1";

struct StatementDeleter {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

Statement Prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* raw = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
    return Statement(raw);
}

void Bind(sqlite3_stmt* statement, int index, const std::string& bytes) {
    sqlite3_bind_blob(statement, index, bytes.data(), static_cast<int>(bytes.size()),
                      SQLITE_TRANSIENT);
}

void BindText(sqlite3_stmt* statement, int index, const std::string& text) {
    sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                      SQLITE_TRANSIENT);
}

std::string Bytes(sqlite3_stmt* statement, int column) {
    const void* data = sqlite3_column_blob(statement, column);
    const int size = sqlite3_column_bytes(statement, column);
    return data == nullptr
               ? std::string()
               : std::string(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

// A transaction that is rolled back unless committed. IMMEDIATE: the write lock is
// taken at the start, so another process's write waits instead of failing half-way.
class Transaction {
  public:
    explicit Transaction(sqlite3* db) : db(db) {
        begun = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~Transaction() {
        if (begun) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    bool Begun() const { return begun; }
    bool Commit() {
        if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
        begun = false;
        return true;
    }

  private:
    sqlite3* db;
    bool begun;
};

}  // namespace

SubmissionState SubmissionRecord::State() const {
    for (const SubmissionAnswer& answer : answers) {
        if (answer.code == "210") return SubmissionState::SolvedEarlier;
    }
    if (const SubmissionAnswer* verdict = Verdict()) {
        return ReadLeadingInt(verdict->result) == 0 ? SubmissionState::Accepted
                                                    : SubmissionState::Rejected;
    }
    return SubmissionState::Waiting;
}

const SubmissionAnswer* SubmissionRecord::Verdict() const {
    for (const SubmissionAnswer& answer : answers) {
        if (answer.code == "202") return &answer;
    }
    return nullptr;
}

const char* StateName(SubmissionState state) {
    switch (state) {
        case SubmissionState::Waiting:
            return "waiting";
        case SubmissionState::Accepted:
            return "accepted";
        case SubmissionState::Rejected:
            return "rejected";
        case SubmissionState::SolvedEarlier:
            return "solved-earlier";
    }
    return "waiting";
}

std::string ServerKey(const std::string& host, std::int32_t port) {
    return host + ":" + std::to_string(port & 0xFFFF);
}

std::string DataFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    // XDG's rule for these variables: a relative path is to be ignored.
    if (data != nullptr && data[0] == '/') return std::string(data) + "/kelvara";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return std::string(home) + "/.local/share/kelvara";
    return std::string();
}

SubmissionHistory::~SubmissionHistory() {
    if (db != nullptr) sqlite3_close(db);
}

bool SubmissionHistory::Fail(const std::string& doing) {
    lastError = "The history in " + path + " " + doing + ": " +
                (db != nullptr ? sqlite3_errmsg(db) : "out of memory");
    return false;
}

std::int64_t SubmissionHistory::NoId(const std::string& doing) {
    Fail(doing);
    return 0;
}

bool SubmissionHistory::Open(const std::string& file, bool create) {
    if (db != nullptr) sqlite3_close(db);
    db = nullptr;
    path = file;
    if (create) {
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(file).parent_path(), error);
        if (error) {
            lastError = "The history's folder " +
                        std::filesystem::path(file).parent_path().string() +
                        " cannot be made: " + error.message();
            return false;
        }
    }
    const int flags = create ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READWRITE;
    if (sqlite3_open_v2(file.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        Fail("cannot be opened");
        sqlite3_close(db);
        db = nullptr;
        return false;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMilliseconds);
    Statement version = Prepare(db, "PRAGMA user_version");
    if (!version || sqlite3_step(version.get()) != SQLITE_ROW) {
        Fail("cannot be read");
    } else if (sqlite3_column_int(version.get(), 0) > kSchemaVersion) {
        lastError = "The history in " + file + " was written by a newer version of Kelvara.";
    } else {
        version.reset();
        char* message = nullptr;
        // NORMAL: no wait for the disk on each write, which the window does on its own
        // thread; in WAL mode a crash of the program loses nothing, a power cut at most
        // the last writes, and the file is never corrupted.
        const std::string setUp =
            "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON; " +
            std::string(kSchema) + "PRAGMA user_version=" + std::to_string(kSchemaVersion) + ";";
        if (sqlite3_exec(db, setUp.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
        sqlite3_free(message);
        Fail("cannot be set up");
    }
    version.reset();  // a statement left open would keep the connection from closing
    sqlite3_close(db);
    db = nullptr;
    return false;
}

std::int64_t SubmissionHistory::Add(const std::string& server, const SubmissionRecord& record,
                                    const std::string& source) {
    if (db == nullptr) return 0;
    Statement insert =
        Prepare(db,
                "INSERT INTO submissions (server, sent_at, task_id, task_name, compiler_id, "
                "compiler_name, size, source) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    if (!insert) return NoId("cannot be written");
    BindText(insert.get(), 1, server);
    sqlite3_bind_int64(insert.get(), 2, record.sentAt);
    Bind(insert.get(), 3, record.taskId);
    Bind(insert.get(), 4, record.taskName);
    Bind(insert.get(), 5, record.compilerId);
    Bind(insert.get(), 6, record.compilerName);
    sqlite3_bind_int64(insert.get(), 7, static_cast<std::int64_t>(source.size()));
    Bind(insert.get(), 8, source);
    if (sqlite3_step(insert.get()) != SQLITE_DONE) return NoId("cannot be written");
    return sqlite3_last_insert_rowid(db);
}

bool SubmissionHistory::Remove(std::int64_t id) {
    if (db == nullptr) return false;
    Statement remove = Prepare(db, "DELETE FROM submissions WHERE id = ?1");
    if (!remove) return Fail("cannot be written");
    sqlite3_bind_int64(remove.get(), 1, id);
    if (sqlite3_step(remove.get()) != SQLITE_DONE) return Fail("cannot be written");
    return true;
}

std::int64_t SubmissionHistory::Attach(const std::string& server, const std::string& taskId,
                                       const SubmissionAnswer& answer) {
    if (db == nullptr) return 0;
    Transaction transaction(db);
    if (!transaction.Begun()) return NoId("cannot be written");
    Statement find = Prepare(db, answer.code == "202" ? kAwaitingVerdict : kAwaitingFirstAnswer);
    if (!find) return NoId("cannot be read");
    BindText(find.get(), 1, server);
    Bind(find.get(), 2, taskId);
    const int found = sqlite3_step(find.get());
    if (found == SQLITE_DONE) return 0;
    if (found != SQLITE_ROW) return NoId("cannot be read");
    const std::int64_t id = sqlite3_column_int64(find.get(), 0);

    Statement insert = Prepare(db,
                               "INSERT INTO answers (submission, code, result, test_number, "
                               "message, received_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    if (!insert) return NoId("cannot be written");
    sqlite3_bind_int64(insert.get(), 1, id);
    BindText(insert.get(), 2, answer.code);
    Bind(insert.get(), 3, answer.result);
    Bind(insert.get(), 4, answer.testNumber);
    Bind(insert.get(), 5, answer.message);
    sqlite3_bind_int64(insert.get(), 6, answer.receivedAt);
    if (sqlite3_step(insert.get()) != SQLITE_DONE || !transaction.Commit()) {
        return NoId("cannot be written");
    }
    return id;
}

std::vector<SubmissionRecord> SubmissionHistory::List(const std::string& server) {
    std::vector<SubmissionRecord> records;
    if (db == nullptr) return records;
    Statement select =
        Prepare(db,
                "SELECT s.id, s.sent_at, s.task_id, s.task_name, s.compiler_id, s.compiler_name, "
                "s.size, a.code, a.result, a.test_number, a.message, a.received_at "
                "FROM submissions s LEFT JOIN answers a ON a.submission = s.id "
                "WHERE s.server = ?1 ORDER BY s.id DESC, a.id");
    if (!select) {
        Fail("cannot be read");
        return records;
    }
    BindText(select.get(), 1, server);
    int step;
    while ((step = sqlite3_step(select.get())) == SQLITE_ROW) {
        const std::int64_t id = sqlite3_column_int64(select.get(), 0);
        if (records.empty() || records.back().id != id) {
            SubmissionRecord record;
            record.id = id;
            record.sentAt = sqlite3_column_int64(select.get(), 1);
            record.taskId = Bytes(select.get(), 2);
            record.taskName = Bytes(select.get(), 3);
            record.compilerId = Bytes(select.get(), 4);
            record.compilerName = Bytes(select.get(), 5);
            record.size = sqlite3_column_int64(select.get(), 6);
            records.push_back(std::move(record));
        }
        if (sqlite3_column_type(select.get(), 7) == SQLITE_NULL) continue;
        SubmissionAnswer answer;
        answer.code = Bytes(select.get(), 7);
        answer.result = Bytes(select.get(), 8);
        answer.testNumber = Bytes(select.get(), 9);
        answer.message = Bytes(select.get(), 10);
        answer.receivedAt = sqlite3_column_int64(select.get(), 11);
        records.back().answers.push_back(std::move(answer));
    }
    if (step != SQLITE_DONE) Fail("cannot be read");
    return records;
}

bool SubmissionHistory::Source(std::int64_t id, std::string& bytes) {
    if (db == nullptr) return false;
    Statement select = Prepare(db, "SELECT source FROM submissions WHERE id = ?1");
    if (!select) return Fail("cannot be read");
    sqlite3_bind_int64(select.get(), 1, id);
    if (sqlite3_step(select.get()) != SQLITE_ROW) return false;
    bytes = Bytes(select.get(), 0);
    return true;
}

}  // namespace kelvara
