/*
 * Keeps the solutions sent to contest servers and the answers that came back in an SQLite file
 * that several programs may use at once. Open must succeed first: it creates or upgrades the
 * tables, and until then Try, which wraps the reads and writes, refuses to run them. Add stores a
 * solution as sent; Attach then finds the solution an answer belongs to by server and task, while
 * AnswerSolution is told its id. List joins both tables back into records, whose State is worked
 * out from the answers and marks rather than stored. Failures leave their reason in lastError, and
 * row ids start at 1, so 0 stands for no row.
 */
#include "client/SubmissionHistory.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "protocol/ReplyCode.h"
#include "protocol/Verdict.h"

namespace kelvara {
namespace {

// user_version of the tables below; a file of a newer version is not touched.
constexpr int kSchemaVersion = 4;

// IF NOT EXISTS leaves an existing table as it is, so a new column here also needs an upgrade
// statement and a higher kSchemaVersion to reach older files.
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
    source        BLOB NOT NULL,                      -- the bytes sent
    server_id     TEXT,                               -- "Submission-Id"; NULL: none came
    answer_lost   INTEGER NOT NULL DEFAULT 0,
    send_state    INTEGER NOT NULL DEFAULT 0,         -- SendState
    connection    TEXT                                -- ConnectionMark's token; NULL: none
);
CREATE INDEX IF NOT EXISTS submissions_task ON submissions (server, task_id);
CREATE INDEX IF NOT EXISTS submissions_server_id ON submissions (server, server_id);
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

// From version 1, which had neither the server's numbers nor lost answers.
constexpr const char* kUpgradeFrom1 =
    "ALTER TABLE submissions ADD COLUMN server_id TEXT; "
    "ALTER TABLE submissions ADD COLUMN answer_lost INTEGER NOT NULL DEFAULT 0;";

// From version 2, which forgot a solution whose send was cut.
constexpr const char* kUpgradeFrom2 =
    "ALTER TABLE submissions ADD COLUMN send_state INTEGER NOT NULL DEFAULT 0;";

// From version 3, which did not know the connection a solution left on.
constexpr const char* kUpgradeFrom3 = "ALTER TABLE submissions ADD COLUMN connection TEXT;";

// The verdicts and the solved-earlier answers: what ends a solution's wait (?3, ?4).
constexpr const char* kDecided =
    "EXISTS (SELECT 1 FROM answers a WHERE a.submission = s.id AND a.code IN (?3, ?4))";

// The oldest solution of a task that awaits a first answer (a queued or a solved-
// earlier one), or a verdict (?3 and ?4: the codes of a verdict and of solved earlier).
constexpr const char* kAwaitingFirstAnswer =
    "SELECT id FROM submissions s WHERE server = ?1 AND task_id = ?2 AND send_state = 0 AND "
    "NOT EXISTS (SELECT 1 FROM answers a WHERE a.submission = s.id) ORDER BY id LIMIT 1";
// Unlike kAwaitingFirstAnswer, this still finds a solution that has a queued answer, as long as no
// deciding one has come. The table must keep the alias s, because kDecided refers to s.id.
std::string AwaitingVerdict() {
    return std::string(
               "SELECT id FROM submissions s WHERE server = ?1 AND task_id = ?2 AND "
               "send_state = 0 AND NOT ") +
           kDecided + " ORDER BY id LIMIT 1";
}

// Server texts and sources are kept as BLOBs: their bytes exactly, NULs included.
void BindBytes(SQLite::Statement& statement, int index, const std::string& bytes) {
    // The bytes are not copied, so the string must stay unchanged until the statement has run. An
    // empty string still has a non-null data pointer and is stored as a zero-length BLOB, not as
    // NULL, which the NOT NULL columns would refuse.
    statement.bindNoCopy(index, static_cast<const void*>(bytes.data()),
                         static_cast<int>(bytes.size()));
}

// Reads a BLOB or TEXT column byte for byte. SQLite gives a null pointer for a zero-length BLOB as
// well as for NULL, so both come back as an empty string.
std::string Bytes(SQLite::Statement& statement, int column) {
    const SQLite::Column value = statement.getColumn(column);
    const void* data = value.getBlob();
    return data == nullptr ? std::string()
                           : std::string(static_cast<const char*>(data),
                                         static_cast<std::size_t>(value.getBytes()));
}

// Opens no transaction of its own: the callers hold one around their search and this insert. With
// foreign keys on, a submission id that does not exist makes the insert throw, and Try reports it.
void InsertAnswer(SQLite::Database& d, std::int64_t submission, const SubmissionAnswer& answer) {
    SQLite::Statement insert(d,
                             "INSERT INTO answers (submission, code, result, test_number, "
                             "message, received_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    insert.bind(1, submission);
    insert.bindNoCopy(2, answer.code);
    BindBytes(insert, 3, answer.result);
    BindBytes(insert, 4, answer.testNumber);
    BindBytes(insert, 5, answer.message);
    insert.bind(6, answer.receivedAt);
    insert.exec();
}

}  // namespace

// The order of the checks is the rule. Solved earlier wins over a verdict wherever it stands in
// the list, and both win over the send state and the lost mark, so a solution marked lost whose
// verdict arrives late still shows as accepted or rejected.
SubmissionState SubmissionRecord::State() const {
    for (const SubmissionAnswer& answer : answers) {
        if (answer.code == CodeText(ReplyCode::AlreadySolved))
            return SubmissionState::SolvedEarlier;
    }
    if (const SubmissionAnswer* verdict = Verdict()) {
        // The qualified name is needed because the member function Verdict hides the type of the
        // same name here.
        return kelvara::Verdict(verdict->result, verdict->testNumber).IsAccepted()
                   ? SubmissionState::Accepted
                   : SubmissionState::Rejected;
    }
    if (sendState != SendState::Sent) return SubmissionState::NotSent;
    return answerLost ? SubmissionState::AnswerLost : SubmissionState::Waiting;
}

// Gives the first verdict in the order of the list, or null. The pointer leads into `answers` and
// is good only until that vector changes.
const SubmissionAnswer* SubmissionRecord::Verdict() const {
    for (const SubmissionAnswer& answer : answers) {
        if (answer.code == CodeText(ReplyCode::Verdict)) return &answer;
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
        case SubmissionState::AnswerLost:
            return "answer-lost";
        case SubmissionState::NotSent:
            return "not-sent";
    }
    // Reached only by a value outside the enumeration, such as one cast from a number.
    return "waiting";
}

// The key must be built the same way for writing and for searching, since rows are matched on its
// exact text. Only the low 16 bits of the port count: 70000 becomes 4464, and -1 becomes 65535.
std::string ServerKey(const std::string& host, std::int32_t port) {
    return host + ":" + std::to_string(port & 0xFFFF);
}

// An empty XDG_DATA_HOME is passed over like a relative one, as it does not start with a slash.
// The result is empty when HOME gives nothing either, so callers must check before adding to it.
std::string DataFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    // XDG's rule for these variables: a relative path is to be ignored.
    if (data != nullptr && data[0] == '/') return std::string(data) + "/kelvara";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return std::string(home) + "/.local/share/kelvara";
    return std::string();
}

SubmissionHistory::SubmissionHistory() = default;

SubmissionHistory::~SubmissionHistory() = default;

// Afterwards Try turns work away until the next Open. Statements live only inside a single call,
// so none is left pointing at the closed database.
void SubmissionHistory::Close() {
    db.reset();
}

// Runs `work` on the open database and turns an SQLite exception into false and a message. True
// means that nothing threw, not that a row was found or changed. A transaction begun inside `work`
// and not committed is rolled back as the exception leaves it.
template <typename Work>
bool SubmissionHistory::Try(const char* doing, Work&& work) {
    // lastError stays untouched here, so the reason a failed Open gave can still be read after
    // later calls.
    if (db == nullptr) return false;
    lastError.clear();
    lastWasBusy = false;
    try {
        work(*db);
        return true;
    } catch (const SQLite::Exception& error) {
        lastError = "The history in " + path + " " + doing + ": " + error.what();
        // SQLite's extended codes keep the primary code in the low byte: SQLITE_BUSY_SNAPSHOT is
        // 517, and 517 & 0xff is 5, SQLITE_BUSY.
        const int primary = error.getErrorCode() & 0xff;
        lastWasBusy = primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
        return false;
    }
}

// Holds for the present connection only: Open starts again with kBusyTimeoutMilliseconds, so a
// different wait has to be set after each Open.
void SubmissionHistory::SetBusyWait(std::chrono::milliseconds wait) {
    if (db != nullptr) db->setBusyTimeout(static_cast<int>(wait.count()));
}

// Closes the old database first, so a failed Open leaves the history closed and never on the
// previous file. Without `create`, a file that does not exist is an error.
bool SubmissionHistory::Open(const std::string& file, bool create) {
    db.reset();
    path = file;
    if (create) {
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(file).parent_path(), error);
        // The error code is tested rather than the return value, which is also false when the
        // folder was there already.
        if (error) {
            lastError = "The history's folder " +
                        std::filesystem::path(file).parent_path().string() +
                        " cannot be made: " + error.message();
            return false;
        }
    }
    const int flags =
        create ? SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE : SQLite::OPEN_READWRITE;
    try {
        db = std::make_unique<SQLite::Database>(file, flags, kBusyTimeoutMilliseconds);
    } catch (const SQLite::Exception& error) {
        lastError = "The history in " + file + " cannot be opened: " + error.what();
        return false;
    }
    int version = 0;
    // SQLite puts off reading the file until the first statement, so a file that is no database
    // fails here rather than in the constructor. A new file reads as version 0.
    if (!Try("cannot be read", [&](SQLite::Database& d) {
            version = d.execAndGet("PRAGMA user_version").getInt();
        })) {
        db.reset();
        return false;
    }
    // Checked before the set-up below, which could otherwise change the journal mode of a file
    // this program does not understand.
    if (version > kSchemaVersion) {
        lastError = "The history in " + file + " was written by a newer version of Kelvara.";
        db.reset();
        return false;
    }
    // NORMAL: no wait for the disk on each write, which the window does on its own
    // thread; in WAL mode a crash of the program loses nothing, a power cut at most
    // the last writes, and the file is never corrupted.
    const bool setUp = Try("cannot be set up", [&](SQLite::Database& d) {
        // These stand outside the transaction because SQLite does not switch to WAL, and ignores
        // foreign_keys, inside one. They also come before the early return: foreign_keys belongs
        // to the connection, not the file, and Remove relies on it.
        d.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
        if (version == kSchemaVersion) return;
        // Another program may be upgrading the same file: the version is read again
        // under the write lock.
        SQLite::Transaction transaction(d, SQLite::TransactionBehavior::IMMEDIATE);
        const int now = d.execAndGet("PRAGMA user_version").getInt();
        // `now` keeps the version found at the start, so the steps add up: a file of version 1
        // takes all three, version 2 the last two, version 3 the last. A new file, version 0,
        // takes none and gets its columns from kSchema.
        if (now == 1) d.exec(kUpgradeFrom1);
        if (now == 1 || now == 2) d.exec(kUpgradeFrom2);
        if (now >= 1 && now <= 3) d.exec(kUpgradeFrom3);
        // Must follow the upgrades, because kSchema puts an index on server_id, a column version 1
        // lacks. The new version number is committed together with the tables, so an interrupted
        // upgrade starts over from the old state.
        if (now < kSchemaVersion) {
            d.exec(std::string(kSchema) + "PRAGMA user_version=" + std::to_string(kSchemaVersion) +
                   ";");
        }
        transaction.commit();
    });
    if (!setUp) db.reset();
    return setUp;
}

// Returns the new row's id, or 0 on failure. The size comes from `source`, not from the record.
// send_state is left at its default 0, which makes the solution one that Attach can find at once.
std::int64_t SubmissionHistory::Add(const std::string& server, const SubmissionRecord& record,
                                    const std::string& source) {
    std::int64_t id = 0;
    Try("cannot be written", [&](SQLite::Database& d) {
        SQLite::Statement insert(
            d,
            "INSERT INTO submissions (server, sent_at, task_id, task_name, compiler_id, "
            "compiler_name, size, source, connection) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, "
            "?9)");
        insert.bindNoCopy(1, server);
        insert.bind(2, record.sentAt);
        BindBytes(insert, 3, record.taskId);
        BindBytes(insert, 4, record.taskName);
        BindBytes(insert, 5, record.compilerId);
        BindBytes(insert, 6, record.compilerName);
        insert.bind(7, static_cast<std::int64_t>(source.size()));
        BindBytes(insert, 8, source);
        if (record.connection.empty()) {
            // Binds NULL, the table's sign for no connection, instead of an empty text.
            insert.bind(9);
        } else {
            insert.bindNoCopy(9, record.connection);
        }
        insert.exec();
        id = d.getLastInsertRowid();
    });
    return id;
}

// The solution's answers go with it through ON DELETE CASCADE. An id that does not exist is no
// failure.
bool SubmissionHistory::Remove(std::int64_t id) {
    return Try("cannot be written", [&](SQLite::Database& d) {
        SQLite::Statement remove(d, "DELETE FROM submissions WHERE id = ?1");
        remove.bind(1, id);
        remove.exec();
    });
}

// Answers go to the oldest solution still waiting. With solutions 5 and 8 of one task, the first
// queued answer goes to 5 and the second to 8, since 5 then has one; the first verdict goes to 5
// and the next to 8. Returns the solution's id, or 0 when none waits or the write failed.
std::int64_t SubmissionHistory::Attach(const std::string& server, const std::string& taskId,
                                       const SubmissionAnswer& answer) {
    std::int64_t id = 0;
    Try("cannot be written", [&](SQLite::Database& d) {
        // IMMEDIATE: the write lock is taken at the start, so another process's write
        // waits instead of failing half-way.
        SQLite::Transaction transaction(d, SQLite::TransactionBehavior::IMMEDIATE);
        const bool verdict = answer.code == CodeText(ReplyCode::Verdict);
        SQLite::Statement find(d, verdict ? AwaitingVerdict() : kAwaitingFirstAnswer);
        find.bindNoCopy(1, server);
        BindBytes(find, 2, taskId);
        // The other query has no parameters 3 and 4, and binding a missing one would throw.
        if (verdict) {
            find.bind(3, CodeText(ReplyCode::Verdict));
            find.bind(4, CodeText(ReplyCode::AlreadySolved));
        }
        if (!find.executeStep()) return;
        const std::int64_t found = find.getColumn(0).getInt64();
        InsertAnswer(d, found, answer);
        transaction.commit();
        // Set only after the commit, so a failed commit is not reported as a stored answer.
        id = found;
    });
    return id;
}

// A second deciding answer for the same solution is dropped: the call returns true with
// lastWasRepeat set, and nothing is written, the server's number included. Other answers are added
// without this check.
bool SubmissionHistory::AnswerSolution(std::int64_t id, const SubmissionAnswer& answer,
                                       const std::string& serverId) {
    lastWasRepeat = false;
    return Try("cannot be written", [&](SQLite::Database& d) {
        SQLite::Transaction transaction(d, SQLite::TransactionBehavior::IMMEDIATE);
        const bool decides = answer.code == CodeText(ReplyCode::Verdict) ||
                             answer.code == CodeText(ReplyCode::AlreadySolved);
        if (decides) {
            // Parameter 2 is not used here; 3 and 4 are the numbers kDecided has fixed.
            SQLite::Statement decided(
                d, std::string("SELECT 1 FROM submissions s WHERE s.id = ?1 AND ") + kDecided);
            decided.bind(1, id);
            decided.bind(3, CodeText(ReplyCode::Verdict));
            decided.bind(4, CodeText(ReplyCode::AlreadySolved));
            if (decided.executeStep()) {
                lastWasRepeat = true;
                return;
            }
        }
        InsertAnswer(d, id, answer);
        // An empty number leaves the one already stored in place.
        if (!serverId.empty()) {
            SQLite::Statement number(d, "UPDATE submissions SET server_id = ?2 WHERE id = ?1");
            number.bind(1, id);
            number.bindNoCopy(2, serverId);
            number.exec();
        }
        transaction.commit();
    });
}

bool SubmissionHistory::MarkNotSent(std::int64_t id) {
    return Try("cannot be written", [&](SQLite::Database& d) {
        SQLite::Statement mark(d, "UPDATE submissions SET send_state = ?2 WHERE id = ?1");
        mark.bind(1, id);
        mark.bind(2, static_cast<int>(SendState::NotSent));
        mark.exec();
    });
}

// The condition on the old state keeps this from overwriting a solution that another program has
// taken for resending in the meantime. True is returned in that case too.
bool SubmissionHistory::Dismiss(std::int64_t id) {
    return Try("cannot be written", [&](SQLite::Database& d) {
        SQLite::Statement mark(
            d, "UPDATE submissions SET send_state = ?2 WHERE id = ?1 AND send_state = ?3");
        mark.bind(1, id);
        mark.bind(2, static_cast<int>(SendState::NotSentDismissed));
        mark.bind(3, static_cast<int>(SendState::NotSent));
        mark.exec();
    });
}

bool SubmissionHistory::TakeForResend(std::int64_t id, std::int64_t sentAt,
                                      const std::string& connection) {
    bool taken = false;
    Try("cannot be written", [&](SQLite::Database& d) {
        // One statement: of two programs offering the same solution, one takes it.
        SQLite::Statement take(d,
                               "UPDATE submissions SET send_state = ?2, sent_at = ?3, connection = "
                               "?4 WHERE id = ?1 AND send_state <> ?2");
        take.bind(1, id);
        take.bind(2, static_cast<int>(SendState::Sent));
        take.bind(3, sentAt);
        if (connection.empty()) {
            take.bind(4);
        } else {
            take.bindNoCopy(4, connection);
        }
        // exec gives the number of rows changed. The first program changes 1 row; the second finds
        // the state already Sent, changes 0 and gets false, as does an unknown id.
        taken = take.exec() == 1;
    });
    return taken;
}

// The index on server_id is not unique, so a number may occur twice; the newest solution that has
// it wins.
std::int64_t SubmissionHistory::FindByServerId(const std::string& server,
                                               const std::string& serverId) {
    std::int64_t id = 0;
    Try("cannot be read", [&](SQLite::Database& d) {
        SQLite::Statement find(d,
                               "SELECT id FROM submissions WHERE server = ?1 AND server_id = ?2 "
                               "ORDER BY id DESC LIMIT 1");
        find.bindNoCopy(1, server);
        find.bindNoCopy(2, serverId);
        if (find.executeStep()) id = find.getColumn(0).getInt64();
    });
    return id;
}

// Gives the one undecided solution of the task that has no server number, or 0 when there is none
// or a choice between several. Two rows are enough to tell: 7 alone gives 7, while 7 and 9 give 0.
std::int64_t SubmissionHistory::SoleUnnumbered(const std::string& server,
                                               const std::string& taskId) {
    std::vector<std::int64_t> found;
    Try("cannot be read", [&](SQLite::Database& d) {
        SQLite::Statement find(
            d, std::string("SELECT id FROM submissions s WHERE server = ?1 AND "
                           "task_id = ?2 AND server_id IS NULL AND send_state = 0 AND "
                           "NOT ") +
                   kDecided + " LIMIT 2");
        find.bindNoCopy(1, server);
        BindBytes(find, 2, taskId);
        find.bind(3, CodeText(ReplyCode::Verdict));
        find.bind(4, CodeText(ReplyCode::AlreadySolved));
        while (find.executeStep()) found.push_back(find.getColumn(0).getInt64());
    });
    return found.size() == 1 ? found.front() : 0;
}

// Returns how many solutions were marked, or -1 on failure. `upTo` spares solutions added after
// the caller took that id. `stillOpen` is called while the write lock is held, so a slow one keeps
// other writers waiting.
int SubmissionHistory::MarkAnswersLost(
    const std::string& server, std::int64_t upTo,
    const std::function<bool(const std::string& connection)>& stillOpen) {
    int marked = -1;
    Try("cannot be written", [&](SQLite::Database& d) {
        SQLite::Transaction transaction(d, SQLite::TransactionBehavior::IMMEDIATE);
        SQLite::Statement candidates(
            d, std::string("SELECT id, connection FROM submissions AS s WHERE server = ?1 AND "
                           "id <= ?2 AND answer_lost = 0 AND send_state = 0 AND NOT ") +
                   kDecided);
        candidates.bindNoCopy(1, server);
        candidates.bind(2, upTo);
        candidates.bind(3, CodeText(ReplyCode::Verdict));
        candidates.bind(4, CodeText(ReplyCode::AlreadySolved));
        std::vector<std::int64_t> lost;
        while (candidates.executeStep()) {
            const std::string connection = candidates.getColumn(1).getString();
            // A solution with no connection on record, or a call with an empty `stillOpen`, counts
            // as lost without asking.
            if (!connection.empty() && stillOpen && stillOpen(connection)) continue;
            lost.push_back(candidates.getColumn(0).getInt64());
        }
        SQLite::Statement mark(d, "UPDATE submissions SET answer_lost = 1 WHERE id = ?1");
        // The ids are gathered first and updated afterwards, so the rows do not change under the
        // query that is reading them.
        for (const std::int64_t id : lost) {
            mark.bind(1, id);
            mark.exec();
            // A statement that has run must be reset before it can take the next id.
            mark.reset();
        }
        transaction.commit();
        marked = static_cast<int>(lost.size());
    });
    return marked;
}

// max() over an empty table is NULL, which coalesce turns into 0. This is the highest id still
// present, so it can fall when the newest solution is removed.
std::int64_t SubmissionHistory::LastId() {
    std::int64_t id = 0;
    Try("cannot be read", [&](SQLite::Database& d) {
        id = d.execAndGet("SELECT coalesce(max(id), 0) FROM submissions").getInt64();
    });
    return id;
}

// data_version moves when another connection commits, not for this one's own writes. The number
// means something only beside an earlier one from the same open connection; -1 is a failed read.
std::int64_t SubmissionHistory::OthersVersion() {
    std::int64_t version = -1;
    Try("cannot be read", [&](SQLite::Database& d) {
        // The version is brought up to date when a read begins, which the pragma alone
        // does not do.
        d.execAndGet("SELECT count(*) FROM sqlite_master");
        version = d.execAndGet("PRAGMA data_version").getInt64();
    });
    return version;
}

// The join gives one row for each answer, and one with NULL answer columns for a solution without
// answers. Rows (9, first), (9, second), (8, NULL) become two records, the first with two answers.
// The source and the connection are not loaded.
std::vector<SubmissionRecord> SubmissionHistory::List(const std::string& server) {
    std::vector<SubmissionRecord> records;
    Try("cannot be read", [&](SQLite::Database& d) {
        SQLite::Statement select(
            d,
            "SELECT s.id, s.sent_at, s.task_id, s.task_name, s.compiler_id, s.compiler_name, "
            "s.size, a.code, a.result, a.test_number, a.message, a.received_at, s.server_id, "
            "s.answer_lost, s.send_state "
            "FROM submissions s LEFT JOIN answers a ON a.submission = s.id "
            "WHERE s.server = ?1 ORDER BY s.id DESC, a.id");
        select.bindNoCopy(1, server);
        while (select.executeStep()) {
            const std::int64_t id = select.getColumn(0).getInt64();
            // Works because the sort keeps a solution's rows together; without it one solution
            // would turn into several records.
            if (records.empty() || records.back().id != id) {
                SubmissionRecord record;
                record.id = id;
                record.sentAt = select.getColumn(1).getInt64();
                record.taskId = Bytes(select, 2);
                record.taskName = Bytes(select, 3);
                record.compilerId = Bytes(select, 4);
                record.compilerName = Bytes(select, 5);
                record.size = select.getColumn(6).getInt64();
                record.serverId = select.getColumn(12).getString();
                record.answerLost = select.getColumn(13).getInt() != 0;
                record.sendState = static_cast<SendState>(select.getColumn(14).getInt());
                records.push_back(std::move(record));
            }
            // answers.code is NOT NULL, so a NULL here can only come from the join: the solution
            // has no answer yet.
            if (select.getColumn(7).isNull()) continue;
            SubmissionAnswer answer;
            answer.code = Bytes(select, 7);
            answer.result = Bytes(select, 8);
            answer.testNumber = Bytes(select, 9);
            answer.message = Bytes(select, 10);
            answer.receivedAt = select.getColumn(11).getInt64();
            records.back().answers.push_back(std::move(answer));
        }
    });
    return records;
}

// Found or not is told apart from the bytes, because a stored source may be empty. `bytes` is left
// alone when there is no such row.
bool SubmissionHistory::Source(std::int64_t id, std::string& bytes) {
    bool found = false;
    Try("cannot be read", [&](SQLite::Database& d) {
        SQLite::Statement select(d, "SELECT source FROM submissions WHERE id = ?1");
        select.bind(1, id);
        if (!select.executeStep()) return;
        bytes = Bytes(select, 0);
        found = true;
    });
    return found;
}

}  // namespace kelvara
