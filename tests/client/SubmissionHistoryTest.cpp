/*
 * Runs SubmissionHistory against SQLite files in temporary folders, one fresh folder per case or
 * test. The first test replays tables of steps (send, answer, restart, cut send) through Add,
 * Attach, Open and MarkNotSent, then compares List with the expected rows; it relies on ids
 * counting from 1 in a new file. Later tests call the history directly: answers matched by the
 * server's number, lost answers, a resend contested by two histories open on one file, upgrades of
 * files built from raw SQL, and files that Open refuses. The last test needs no database and
 * checks the server key and the data folder, changing environment variables and putting them back.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "client/SubmissionHistory.h"
#include "res/SubmissionTexts.h"
#include "support/TempDir.h"

namespace kelvara {
namespace {

// The upgrade tests spell this same address inside their INSERT statements, so changing it here
// alone would make List(kServer) come back empty there.
constexpr const char* kServer = "127.0.0.1:4000";

// Makes the SQLite file `path` with `sql` run in it, as an older program left it.
bool WriteDatabase(const std::string& path, const char* sql) {
    // The SQL runs only if the open succeeded, while the close below runs either way: SQLite can
    // hand out a handle even when opening fails, and closing a null one does nothing.
    sqlite3* db = nullptr;
    const bool made = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
                      sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return made;
}
constexpr const char* kOtherServer = "127.0.0.1:4001";

// One step of a history's life: a solution sent, an answer received, a restart (the file
// closed and opened anew), or a solution whose send was cut.
struct Step {
    // Steps are built by position, in SendOf, AnswerOf and bare literals such as {Step::Restart},
    // so reordering these fields silently changes what the cases mean.
    enum Kind { Send, Answer, Restart, Unsend } kind;
    const char* server = kServer;
    const char* task = "";
    const char* code = "";     // Answer: "101", "202" or "210"
    const char* result = "";   // 202
    const char* test = "";     // 202
    long long attachedTo = 0;  // Answer: the id it must go to (0: none); Unsend: the id
};

// No id is given: the n-th Send of a case gets id n, whichever server it goes to, and the answers
// of the case refer to it by that number.
Step SendOf(const char* task, const char* server = kServer) {
    return {Step::Send, server, task};
}
// The server comes last here so that it can be left out, though it is the second field of Step. A
// `to` of 0 says that Attach must find no solution for the answer.
Step AnswerOf(const char* code, const char* task, long long to, const char* result = "",
              const char* test = "", const char* server = kServer) {
    return {Step::Answer, server, task, code, result, test, to};
}

// What the list of kServer shows at the end, newest first.
struct Shown {
    const char* task;
    SubmissionState state;
    const char* text;
    // The codes of the answers kept for this solution, in the order they arrived; an answer that
    // went nowhere must not appear in any row.
    std::vector<std::string> codes;
};

struct HistoryCase {
    const char* name;
    // Replayed in order on an empty database, so ids start from 1 again in each case.
    std::vector<Step> steps;
    std::vector<Shown> expected;
};

// How to read a case, with two solutions of one task: the sends get ids 1 and 2. The first 101
// goes to 1, and the second to 2 because 1 already has its 101. The first 202, result 6 on test 4,
// goes to 1 as the oldest without a verdict, and the next one to 2. The expected rows are newest
// first, so id 2 with "OK" stands above id 1 with "Wrong answer on test 4".
const std::vector<HistoryCase>& Cases() {
    // A 210 closes a solution just as a 202 does. In the solved-earlier case id 1 takes the 210,
    // so the 101 and the 202 that follow both belong to id 2.
    static const std::vector<HistoryCase> cases = {
        {"send, queued, verdict",
         {SendOf("1"), AnswerOf("101", "1", 1), AnswerOf("202", "1", 1, "0", "")},
         {{"1", SubmissionState::Accepted, "OK", {"101", "202"}}}},
        {"two solutions of a task are answered oldest first",
         {SendOf("1"), SendOf("1"), AnswerOf("101", "1", 1), AnswerOf("101", "1", 2),
          AnswerOf("202", "1", 1, "6", "4"), AnswerOf("202", "1", 2, "0")},
         {{"1", SubmissionState::Accepted, "OK", {"101", "202"}},
          {"1", SubmissionState::Rejected, "Wrong answer on test 4", {"101", "202"}}}},
        {"each task keeps its own order",
         {SendOf("1"), SendOf("7"), AnswerOf("202", "7", 2, "2", "9"), AnswerOf("101", "1", 1)},
         {{"7", SubmissionState::Rejected, "Time limit exceeded on test 9", {"202"}},
          {"1", SubmissionState::Waiting, "waiting", {"101"}}}},
        {"solved earlier takes no verdict; the next solution does",
         {SendOf("1"), SendOf("1"), AnswerOf("210", "1", 1), AnswerOf("101", "1", 2),
          AnswerOf("202", "1", 2, "1")},
         {{"1", SubmissionState::Rejected, "Comppilation error", {"101", "202"}},
          {"1", SubmissionState::SolvedEarlier, "Solved earlier", {"210"}}}},
        {"a late verdict after a restart attaches to its solution",
         {SendOf("1"), AnswerOf("101", "1", 1), {Step::Restart}, AnswerOf("202", "1", 1, "4", "2")},
         {{"1", SubmissionState::Rejected, "Runtime error on test 2", {"101", "202"}}}},
        {"an answer to nothing sent from here goes nowhere",
         {SendOf("1"), AnswerOf("202", "9", 0, "0"), AnswerOf("202", "1", 1, "0"),
          AnswerOf("202", "1", 0, "0")},
         {{"1", SubmissionState::Accepted, "OK", {"202"}}}},
        {"two servers never mix",
         {SendOf("1", kOtherServer), SendOf("1"), AnswerOf("202", "1", 1, "0", "", kOtherServer),
          AnswerOf("101", "1", 2)},
         {{"1", SubmissionState::Waiting, "waiting", {"101"}}}},
        {"a solution whose send was cut stays, marked, and takes no answer",
         {SendOf("1"),
          {Step::Unsend, kServer, "", "", "", "", 1},
          SendOf("1"),
          AnswerOf("101", "1", 2),
          AnswerOf("202", "1", 2, "0"),
          AnswerOf("202", "1", 0, "0")},
         {{"1", SubmissionState::Accepted, "OK", {"101", "202"}},
          {"1", SubmissionState::NotSent, "not sent", {}}}},
        {"an unknown result is named by its number",
         {SendOf("1"), AnswerOf("202", "1", 1, "77", "3")},
         {{"1", SubmissionState::Rejected, "Unknown result 77", {"202"}}}},
    };
    return cases;
}

TEST(SubmissionHistory, AnswersGoToTheSolutionThatAwaitsThem) {
    for (const HistoryCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string file = dir.File("data/kelvara/history.sqlite3");
        // Held in an optional so that a Restart step can destroy the object and build another in
        // its place while the file stays.
        std::optional<SubmissionHistory> history(std::in_place);
        ASSERT_TRUE(history->Open(file)) << history->LastError();
        // Counts the sends of this case over both servers, which makes it the id the latest one
        // must have received.
        std::int64_t sent = 0;
        for (const Step& step : c.steps) {
            switch (step.kind) {
                case Step::Send: {
                    SubmissionRecord record;
                    record.taskId = step.task;
                    record.taskName = "name";
                    record.compilerId = "gcc";
                    record.compilerName = "GNU C++";
                    // Uses the count before it is raised below, so the times run 1000, 1001 and so
                    // on, in step with the ids.
                    record.sentAt = 1000 + sent;
                    EXPECT_EQ(history->Add(step.server, record, "source"), ++sent);
                    break;
                }
                case Step::Answer: {
                    SubmissionAnswer answer{step.code, step.result, step.test, "msg", 2000};
                    // A mismatch here does not stop the replay, so one wrong attachment can also
                    // show up as failures in later steps and in the final list.
                    EXPECT_EQ(history->Attach(step.server, step.task, answer), step.attachedTo)
                        << step.code << " for task " << step.task;
                    break;
                }
                case Step::Restart:
                    // emplace destroys the old history before it constructs the new one, so
                    // nothing held in memory survives. Opening with false then forbids making a
                    // new file: what List shows later must come from the disk.
                    history.emplace();
                    ASSERT_TRUE(history->Open(file, false)) << history->LastError();
                    break;
                case Step::Unsend:
                    // For this kind of step attachedTo is the id of the solution to mark, not an
                    // expected result.
                    EXPECT_TRUE(history->MarkNotSent(step.attachedTo));
                    break;
            }
        }
        // Only one server is listed. In the two-servers case id 1 belongs to kOtherServer, so a
        // single row, id 2, is expected although two solutions were sent.
        const std::vector<SubmissionRecord> list = history->List(kServer);
        // Must stop on a mismatch, because the loop indexes c.expected by positions in list. It
        // ends the whole test, so the cases after this one do not run.
        ASSERT_EQ(list.size(), c.expected.size());
        for (std::size_t i = 0; i < list.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(list[i].taskId, c.expected[i].task);
            EXPECT_EQ(list[i].State(), c.expected[i].state);
            EXPECT_EQ(StateText(list[i]), c.expected[i].text);
            // Compared as a whole list, so a missing, repeated or misplaced answer fails as well
            // as a wrong one.
            std::vector<std::string> codes;
            for (const SubmissionAnswer& a : list[i].answers) codes.push_back(a.code);
            EXPECT_EQ(codes, c.expected[i].codes);
        }
        // Strictly falling ids prove both the newest-first order and that no solution is listed
        // twice, which the texts alone could not tell for two solutions of one task.
        for (std::size_t i = 1; i < list.size(); ++i) EXPECT_GT(list[i - 1].id, list[i].id);
    }
}

TEST(SubmissionHistory, KeepsEveryByteSentAndEveryFieldOfTheAnswer) {
    test::TempDir dir;
    SubmissionHistory history;
    ASSERT_TRUE(history.Open(dir.File("h.sqlite3")));
    // The length is needed because of the zero byte: without it the string would end after "a". 12
    // covers the 11 characters written and the literal's own closing zero, so a zero as the very
    // last byte has to survive too.
    const std::string source("a\0b\r\n\xff\xc0 end", 12);
    SubmissionRecord record;
    record.sentAt = 1765000000;
    record.taskId = "A\tB";
    record.taskName = "\xd1\xf3\xec\xec\xe0";  // "Сумма" in Windows-1251, not UTF-8
    record.compilerId = "fpc";
    record.compilerName = "Free Pascal";
    const std::int64_t id = history.Add(kServer, record, source);
    ASSERT_NE(id, 0);
    // The task id with its tab must match byte for byte for the answer to find its solution; the
    // returned id shows that it did.
    ASSERT_EQ(
        history.Attach(kServer, "A\tB", {"202", "6", "12", "\xce\xf8\xe8\xe1\xea\xe0", 1765000100}),
        id);
    std::string back;
    ASSERT_TRUE(history.Source(id, back));
    EXPECT_EQ(back, source);
    // No solution has this id, and Source reports that by returning false.
    EXPECT_FALSE(history.Source(id + 1, back));
    // at() throws on an empty list, which fails the test instead of reading past the end.
    const SubmissionRecord listed = history.List(kServer).at(0);
    EXPECT_EQ(listed.sentAt, record.sentAt);
    EXPECT_EQ(listed.taskName, record.taskName);
    EXPECT_EQ(listed.compilerName, record.compilerName);
    // record.size was never set here, so the 12 listed is worked out by the history from the
    // source it was given.
    EXPECT_EQ(listed.size, static_cast<std::int64_t>(source.size()));
    ASSERT_EQ(listed.answers.size(), 1u);
    EXPECT_EQ(listed.answers[0].message, "\xce\xf8\xe8\xe1\xea\xe0");
    EXPECT_EQ(listed.answers[0].testNumber, "12");
    EXPECT_EQ(listed.answers[0].receivedAt, 1765000100);
}

// Leaves the time and the connection at their defaults. Having no connection matters to
// MarkAnswersLost, which may ask about a connection before it gives a solution up.
SubmissionRecord RecordOf(const char* task) {
    SubmissionRecord record;
    record.taskId = task;
    record.taskName = "name";
    record.compilerId = "gcc";
    record.compilerName = "GNU C++";
    return record;
}

// Returns a reference into `list`, so the list must outlive its use. Passing a temporary works
// only while the result is used up within the same expression.
const SubmissionRecord& RowOf(const std::vector<SubmissionRecord>& list, std::int64_t id) {
    for (const SubmissionRecord& r : list) {
        if (r.id == id) return r;
    }
    // Static so that the reference stays valid after the return. An id that is not listed yields a
    // default record, and the caller's comparison decides instead of a crash.
    static const SubmissionRecord kNone;
    return kNone;
}

// A numbered server's answers go to the solution of their number, whatever the order;
// a repeated verdict is kept once; solutions without a verdict are marked lost, and a
// verdict that comes later still reaches them.
TEST(SubmissionHistory, NumberedAnswersAndLostOnes) {
    test::TempDir dir;
    SubmissionHistory h;
    ASSERT_TRUE(h.Open(dir.File("h.sqlite3")));
    // Ids run from 1 to 5 over both servers. The first two share a task, so only the server's
    // number can tell their answers apart.
    const std::int64_t first = h.Add(kServer, RecordOf("1"), "a");
    const std::int64_t second = h.Add(kServer, RecordOf("1"), "b");
    const std::int64_t third = h.Add(kServer, RecordOf("2"), "c");
    const std::int64_t fourth = h.Add(kServer, RecordOf("2"), "d");
    const std::int64_t elsewhere = h.Add(kOtherServer, RecordOf("1"), "e");
    // The last argument is the number the server gave; it is stored with the solution, and
    // FindByServerId looks it up from then on.
    ASSERT_TRUE(h.AnswerSolution(first, {"101", "", "", "", 1}, "11"));
    ASSERT_TRUE(h.AnswerSolution(second, {"101", "", "", "", 1}, "12"));
    EXPECT_EQ(h.FindByServerId(kServer, "12"), second);
    EXPECT_EQ(h.FindByServerId(kOtherServer, "12"), 0) << "numbers are the server's own";
    // The newer solution's verdict first: it goes to its own.
    ASSERT_TRUE(h.AnswerSolution(h.FindByServerId(kServer, "12"), {"202", "6", "3", "", 2}, "12"));
    EXPECT_FALSE(h.LastWasRepeat());
    // The repeat carries another result, 0 after 6, yet the call succeeds and the first verdict
    // stands: below, this solution still reads "Wrong answer on test 3" and has two answers, the
    // 101 and one 202.
    ASSERT_TRUE(h.AnswerSolution(second, {"202", "0", "", "", 3}, "12")) << "a repeat";
    EXPECT_TRUE(h.LastWasRepeat());
    EXPECT_EQ(h.SoleUnnumbered(kServer, "2"), 0) << "two could be it";
    // Numbering the third solution leaves the fourth as the only one of task 2 without a number,
    // so the next lookup can name it.
    ASSERT_TRUE(h.AnswerSolution(third, {"202", "4", "2", "", 2}, "13"));
    EXPECT_EQ(h.SoleUnnumbered(kServer, "2"), fourth);
    // LastId is not bound to a server: the newest solution was sent to kOtherServer.
    EXPECT_EQ(h.LastId(), elsewhere);

    // The id is an upper bound. Of ids 1 to 3 the second and third have verdicts, so only the
    // first is marked; the fourth lies beyond the bound and the fifth is on another server.
    EXPECT_EQ(h.MarkAnswersLost(kServer, third), 1) << "the first alone awaits a verdict";
    EXPECT_EQ(h.SoleUnnumbered(kServer, "2"), fourth);
    std::vector<SubmissionRecord> list = h.List(kServer);
    EXPECT_EQ(RowOf(list, first).State(), SubmissionState::AnswerLost);
    EXPECT_EQ(StateText(RowOf(list, first)), "answer lost");
    EXPECT_EQ(RowOf(list, first).serverId, "11");
    EXPECT_EQ(StateText(RowOf(list, second)), "Wrong answer on test 3");
    EXPECT_EQ(RowOf(list, second).answers.size(), 2u) << "the repeat is not kept";
    EXPECT_EQ(RowOf(list, fourth).State(), SubmissionState::Waiting) << "sent after the mark";
    EXPECT_EQ(h.List(kOtherServer).at(0).State(), SubmissionState::Waiting);
    // A verdict outweighs the lost mark: the state turns to Accepted, and marking again up to the
    // same id finds nothing left to mark.
    ASSERT_TRUE(h.AnswerSolution(first, {"202", "0", "", "", 4}, ""));
    EXPECT_EQ(RowOf(h.List(kServer), first).State(), SubmissionState::Accepted);
    EXPECT_EQ(h.MarkAnswersLost(kServer, third), 0);
}

// A solution whose send was cut: no answer goes to it and it is never marked lost; the
// offer to send it again may be dismissed (it stays marked) and it is taken for a resend
// once, by whichever of two programs comes first, after which answers reach it.
TEST(SubmissionHistory, ACutSendIsKeptAndTakenForAResendOnce) {
    test::TempDir dir;
    // Two histories open on one file stand in for two running programs.
    SubmissionHistory mine, theirs;
    ASSERT_TRUE(mine.Open(dir.File("h.sqlite3")));
    ASSERT_TRUE(theirs.Open(dir.File("h.sqlite3")));
    const std::int64_t cut = mine.Add(kServer, RecordOf("3"), "bytes");
    const std::int64_t dismissed = mine.Add(kServer, RecordOf("3"), "older idea");
    ASSERT_TRUE(mine.MarkNotSent(cut));
    ASSERT_TRUE(mine.MarkNotSent(dismissed));
    ASSERT_TRUE(mine.Dismiss(dismissed));
    // The bound takes in both solutions, but neither awaits an answer, so none is marked.
    EXPECT_EQ(mine.MarkAnswersLost(kServer, dismissed), 0);
    EXPECT_EQ(mine.SoleUnnumbered(kServer, "3"), 0);
    EXPECT_EQ(mine.Attach(kServer, "3", {"101", "", "", "", 1}), 0);
    std::vector<SubmissionRecord> list = mine.List(kServer);
    EXPECT_EQ(RowOf(list, cut).sendState, SendState::NotSent);
    // Dismissing changes only the send state, which withdraws the offer; State() reports not sent
    // for both rows.
    EXPECT_EQ(RowOf(list, dismissed).sendState, SendState::NotSentDismissed);
    EXPECT_EQ(StateName(RowOf(list, dismissed).State()), std::string("not-sent"));

    // The second argument becomes the new time of sending. Whoever calls first wins, and the loser
    // gets false with an empty LastError, since coming second is not a failure.
    EXPECT_TRUE(theirs.TakeForResend(cut, 5000));
    EXPECT_FALSE(mine.TakeForResend(cut, 5001)) << "taken by the other program";
    EXPECT_TRUE(mine.LastError().empty()) << mine.LastError();
    // The same kind of answer found no taker before the resend. Now it reaches the solution,
    // although the other history made the change.
    EXPECT_EQ(mine.Attach(kServer, "3", {"101", "", "", "", 2}), cut);
    // The list is a snapshot, so it has to be read again to show the resend.
    list = mine.List(kServer);
    EXPECT_EQ(RowOf(list, cut).State(), SubmissionState::Waiting);
    // 5000 and not 5001: the refused take left the row untouched.
    EXPECT_EQ(RowOf(list, cut).sentAt, 5000);
    std::string source;
    ASSERT_TRUE(mine.Source(cut, source));
    EXPECT_EQ(source, "bytes");
    EXPECT_EQ(RowOf(list, dismissed).State(), SubmissionState::NotSent);
}

// Another program's writes change OthersVersion; one's own do not.
TEST(SubmissionHistory, OthersVersionFollowsOtherProgramsOnly) {
    test::TempDir dir;
    SubmissionHistory mine, theirs;
    ASSERT_TRUE(mine.Open(dir.File("h.sqlite3")));
    ASSERT_TRUE(theirs.Open(dir.File("h.sqlite3")));
    // The baseline is read before either side writes. Values are only compared for being equal or
    // not, so no order or step size is assumed; -1 would mean that no version could be read.
    const std::int64_t first = mine.OthersVersion();
    ASSERT_NE(first, -1);
    ASSERT_NE(mine.Add(kServer, RecordOf("1"), "mine"), 0);
    EXPECT_EQ(mine.OthersVersion(), first);
    ASSERT_NE(theirs.Add(kServer, RecordOf("1"), "theirs"), 0);
    const std::int64_t second = mine.OthersVersion();
    EXPECT_NE(second, first);
    // Asking does not change the answer: with no new write the value stays the same.
    EXPECT_EQ(mine.OthersVersion(), second);
}

// A server started afresh at the same address numbers its solutions from 1 again: its
// answers reach the solution sent now, not the one of the earlier round.
TEST(SubmissionHistory, ANumberGivenAgainIsTheLatestSolutions) {
    test::TempDir dir;
    SubmissionHistory h;
    ASSERT_TRUE(h.Open(dir.File("h.sqlite3")));
    // This solution ends up with number 1 and a verdict, so it is complete when the number comes
    // round again.
    const std::int64_t practice = h.Add(kServer, RecordOf("1"), "a");
    ASSERT_TRUE(h.AnswerSolution(practice, {"101", "", "", "", 1}, "1"));
    ASSERT_TRUE(h.AnswerSolution(practice, {"202", "0", "", "", 2}, "1"));
    const std::int64_t contest = h.Add(kServer, RecordOf("1"), "a");
    ASSERT_TRUE(h.AnswerSolution(contest, {"101", "", "", "", 3}, "1"));
    // Both rows now carry number 1 for the same server, and the lookup must settle on the newer
    // one, id 2.
    EXPECT_EQ(h.FindByServerId(kServer, "1"), contest);
}

// A file of the first version (no numbers, no lost answers) is brought up to date with
// its rows kept.
TEST(SubmissionHistory, AFileOfTheFirstVersionIsUpgraded) {
    test::TempDir dir;
    const std::string file = dir.File("v1.sqlite3");
    // Written out in full so that it stays as that version made it, whatever the current tables
    // look like: no column for the server's number, the lost mark or the send state. The
    // user_version at the end is what tells Open how old the file is.
    const char* v1 =
        "CREATE TABLE submissions (id INTEGER PRIMARY KEY AUTOINCREMENT, server TEXT NOT NULL,"
        " sent_at INTEGER NOT NULL, task_id BLOB NOT NULL, task_name BLOB NOT NULL,"
        " compiler_id BLOB NOT NULL, compiler_name BLOB NOT NULL, size INTEGER NOT NULL,"
        " source BLOB NOT NULL);"
        "CREATE INDEX submissions_task ON submissions (server, task_id);"
        "CREATE TABLE answers (id INTEGER PRIMARY KEY AUTOINCREMENT, submission INTEGER NOT"
        " NULL REFERENCES submissions (id) ON DELETE CASCADE, code TEXT NOT NULL, result BLOB"
        " NOT NULL, test_number BLOB NOT NULL, message BLOB NOT NULL, received_at INTEGER NOT"
        " NULL);"
        "INSERT INTO submissions VALUES (1, '127.0.0.1:4000', 5, '1', 'n', 'gcc', 'g', 1, 'x');"
        "INSERT INTO answers VALUES (1, 1, '101', '', '', '', 6);"
        "PRAGMA user_version=1;";
    ASSERT_TRUE(WriteDatabase(file, v1));

    SubmissionHistory history;
    ASSERT_TRUE(history.Open(file, false)) << history.LastError();
    std::vector<SubmissionRecord> list = history.List(kServer);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].State(), SubmissionState::Waiting);
    EXPECT_EQ(list[0].answers.size(), 1u);
    // Columns added by the upgrade need values that suit old rows: no server number, and counted
    // as sent, so that answers can still reach them.
    EXPECT_EQ(list[0].serverId, "");
    EXPECT_EQ(list[0].sendState, SendState::Sent);
    // The upgraded row must be writable as well as readable: it takes a number and a verdict like
    // a new one.
    ASSERT_TRUE(history.AnswerSolution(1, {"202", "0", "", "", 7}, "40"));
    EXPECT_EQ(history.FindByServerId(kServer, "40"), 1);
    history.Close();
    SubmissionHistory again;  // opened again: nothing to upgrade, nothing lost
    ASSERT_TRUE(again.Open(file, false)) << again.LastError();
    EXPECT_EQ(again.List(kServer).at(0).State(), SubmissionState::Accepted);
}

// A file of the version before connections were recorded keeps its rows; they have no
// connection, so they are lost as before, while a solution whose connection is still
// open is not.
TEST(SubmissionHistory, AFileOfTheThirdVersionIsUpgradedAndItsRowsCanBeLost) {
    test::TempDir dir;
    const std::string file = dir.File("v3.sqlite3");
    // This layout already has the number, the lost mark and the send state, but no column for the
    // connection. Like the older one above it must stay fixed, since it is the input of the
    // upgrade.
    const char* v3 =
        "CREATE TABLE submissions (id INTEGER PRIMARY KEY AUTOINCREMENT, server TEXT NOT NULL,"
        " sent_at INTEGER NOT NULL, task_id BLOB NOT NULL, task_name BLOB NOT NULL,"
        " compiler_id BLOB NOT NULL, compiler_name BLOB NOT NULL, size INTEGER NOT NULL,"
        " source BLOB NOT NULL, server_id TEXT, answer_lost INTEGER NOT NULL DEFAULT 0,"
        " send_state INTEGER NOT NULL DEFAULT 0);"
        "CREATE TABLE answers (id INTEGER PRIMARY KEY AUTOINCREMENT, submission INTEGER NOT"
        " NULL REFERENCES submissions (id) ON DELETE CASCADE, code TEXT NOT NULL, result BLOB"
        " NOT NULL, test_number BLOB NOT NULL, message BLOB NOT NULL, received_at INTEGER NOT"
        " NULL);"
        "INSERT INTO submissions (id, server, sent_at, task_id, task_name, compiler_id,"
        " compiler_name, size, source) VALUES (1, '127.0.0.1:4000', 5, '1', 'n', 'gcc', 'g',"
        " 1, 'x');"
        "PRAGMA user_version=3;";
    ASSERT_TRUE(WriteDatabase(file, v3));

    SubmissionHistory history;
    ASSERT_TRUE(history.Open(file, false)) << history.LastError();
    SubmissionRecord open;
    open.taskId = "1";
    open.connection = "0123abcd";
    // The old row kept id 1, so the next id is 2.
    ASSERT_EQ(history.Add(kServer, open, "y"), 2);
    std::vector<std::string> asked;
    // The callback says whether a connection is still open, and true spares the solution. Both
    // rows are within the bound of 2: row 1 has no connection, so it is marked without asking, and
    // row 2 is asked about and kept, which gives a count of 1.
    EXPECT_EQ(history.MarkAnswersLost(kServer, 2,
                                      [&](const std::string& connection) {
                                          asked.push_back(connection);
                                          return true;
                                      }),
              1);
    EXPECT_EQ(asked, std::vector<std::string>{"0123abcd"});
    const std::vector<SubmissionRecord> list = history.List(kServer);
    ASSERT_EQ(list.size(), 2u);
    // Newest first, so index 1 is the upgraded row and index 0 the one added here.
    EXPECT_EQ(list[1].State(), SubmissionState::AnswerLost);
    EXPECT_EQ(list[0].State(), SubmissionState::Waiting);
}

TEST(SubmissionHistory, RefusesWhatItCannotUse) {
    test::TempDir dir;
    // A file of a newer version is left alone.
    const std::string newer = dir.File("newer.sqlite3");
    ASSERT_TRUE(WriteDatabase(newer, "PRAGMA user_version=99"));
    // One object goes through all the refusals, so a failed Open must leave it fit for another
    // try.
    SubmissionHistory history;
    EXPECT_FALSE(history.Open(newer));
    EXPECT_NE(history.LastError().find("newer version"), std::string::npos) << history.LastError();
    EXPECT_FALSE(history.IsOpen());
    // On a history that is not open, Add reports failure as id 0, which no stored solution has.
    EXPECT_EQ(history.Add(kServer, SubmissionRecord(), "x"), 0);

    // Not a database at all.
    dir.Write("text.sqlite3", std::string(4096, 'x'));
    // SQLite does not read a file's contents on opening it, so Open has to touch them to notice
    // this. The message must name the file.
    EXPECT_FALSE(history.Open(dir.File("text.sqlite3")));
    EXPECT_NE(history.LastError().find(dir.File("text.sqlite3")), std::string::npos);

    // A missing file is not made when asked not to.
    EXPECT_FALSE(history.Open(dir.File("missing.sqlite3"), false));
    EXPECT_FALSE(std::filesystem::exists(dir.File("missing.sqlite3")));
}

TEST(SubmissionHistory, ServerKeyAndDataFolder) {
    EXPECT_EQ(ServerKey("contest.example", 4000), "contest.example:4000");
    // Only the low 16 bits of the port count: 65616 - 65536 = 80.
    EXPECT_EQ(ServerKey("h", 65536 + 80), "h:80");  // as Connect uses it
    struct FolderCase {
        const char* xdg;  // null: unset
        const char* home;
        const char* expected;
    };
    // XDG_DATA_HOME is used only when it is an absolute path; unset, empty or relative, it gives
    // way to the folder under HOME. With neither variable set the result is empty, not a path
    // relative to the current folder.
    const FolderCase cases[] = {
        {"/data", "/home/u", "/data/kelvara"},
        {nullptr, "/home/u", "/home/u/.local/share/kelvara"},
        {"relative/ignored", "/home/u", "/home/u/.local/share/kelvara"},
        {"", "/home/u", "/home/u/.local/share/kelvara"},
        {nullptr, nullptr, ""},
    };
    // Copied into strings at once, because the pointers from getenv may no longer hold after the
    // setenv calls below.
    const std::string savedXdg = getenv("XDG_DATA_HOME") ? getenv("XDG_DATA_HOME") : "";
    // Kept apart from the text because unset and empty both save as "", and only this flag can
    // tell which to restore.
    const bool hadXdg = getenv("XDG_DATA_HOME") != nullptr;
    const std::string savedHome = getenv("HOME") ? getenv("HOME") : "";
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.expected);
        c.xdg ? setenv("XDG_DATA_HOME", c.xdg, 1) : unsetenv("XDG_DATA_HOME");
        c.home ? setenv("HOME", c.home, 1) : unsetenv("HOME");
        EXPECT_EQ(DataFolder(), c.expected);
    }
    // The environment belongs to the whole process, so tests that run after this one would
    // otherwise see the last case's values.
    hadXdg ? setenv("XDG_DATA_HOME", savedXdg.c_str(), 1) : unsetenv("XDG_DATA_HOME");
    setenv("HOME", savedHome.c_str(), 1);
}

}  // namespace
}  // namespace kelvara
