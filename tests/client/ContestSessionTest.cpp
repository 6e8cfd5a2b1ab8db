#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/ConnectionMark.h"
#include "client/ContestSession.h"
#include "support/CoutCapture.h"
#include "support/ScriptedServer.h"
#include "support/TempDir.h"

namespace kelvara {
namespace {

using namespace std::chrono_literals;
using test::MakeReply;
using test::MakeReplyWithBody;

// An upper bound, not a delay: the waits that use it return as soon as their condition holds, so
// only a failing test spends the full ten seconds.
constexpr auto kWait = 10s;

// Records the events that reach it, as their rows; `drop` is what it answers "not
// shown" to (the window does so while it stops).
class RecordingFrontEnd : public SessionFrontEnd {
  public:
    explicit RecordingFrontEnd(std::vector<ClientEvent> drop = {}) : drop(std::move(drop)) {}

    // The event is stored before the answer is worked out, so a dropped event is still found by
    // WaitFor and Events. With `drop` holding ContestStarted, the start is recorded and the
    // session is told false.
    bool OnSessionEvent(ClientEvent event, const EventDetails&) override {
        std::lock_guard lock(mutex);
        events.push_back(event);
        changed.notify_all();
        return std::find(drop.begin(), drop.end(), event) == drop.end();
    }
    void OnHistoryChanged() override {
        std::lock_guard lock(mutex);
        ++historyChanges;
    }

    // Searches everything recorded so far, so an event that arrived before the call is found at
    // once, and nothing is consumed by finding it. A second wait for the same event therefore
    // proves nothing new, which is why each session gets a front end of its own.
    bool WaitFor(ClientEvent event) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kWait, [&] {
            return std::find(events.begin(), events.end(), event) != events.end();
        });
    }
    // Hands out a copy made under the lock, so a test can count over it while further events are
    // still being added.
    std::vector<ClientEvent> Events() {
        std::lock_guard lock(mutex);
        return events;
    }
    int HistoryChanges() {
        std::lock_guard lock(mutex);
        return historyChanges;
    }

  private:
    const std::vector<ClientEvent> drop;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<ClientEvent> events;
    int historyChanges = 0;
};

// Shortens only the pause and leaves the other timings at their defaults; a test that needs
// another limit changes it on the returned copy.
ClientTimings Fast() {
    ClientTimings timings;
    timings.pause = 20ms;
    return timings;
}

// Polls because StopReceiving is followed by a wait rather than taken as finished when it returns.
// False means that receiving was still on after kWait, and callers assert on it before they
// disconnect.
bool WaitUntilStopped(const ContestClient& client) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (client.IsReceiving()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Keeps the order in which the server lists its requests, so comparing the result with an expected
// list checks order as well as content.
std::vector<std::string> Commands(const test::ScriptedServer& server) {
    std::vector<std::string> commands;
    for (const Message& request : server.Requests()) commands.push_back(request.command);
    return commands;
}

// Prepares a server that lets a login through and starts the contest at once, with one compiler
// and two tasks to hand out. Members are destroyed in reverse order, so the server goes first,
// then the folder with the history file, and the output capture last.
class ContestSessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // One LOGIN brings two replies, the acceptance and the start of the contest, so a test
        // reaches the started state without pushing anything itself.
        server.OnRequest("LOGIN", {MakeReply("200"), MakeReply("209", "Started")});
        server.OnRequest("GET-COMPILERS", {MakeReplyWithBody("212", "gcc\tGNU C++\n")});
        // Each line of the body is an id, a tab and a name. The second name is not valid UTF-8, so
        // the tests that compare it also check that its bytes are kept as the server sent them.
        server.OnRequest("GET-TASKS", {MakeReplyWithBody("211", "1\tSum\n2\t\xCF\xF0\xEE\n")});
    }
    std::string History() const { return folder.File("history.sqlite3"); }
    // The address and port joined by a colon, the form under which the history is asked for one
    // server's solutions.
    std::string Server() const { return "127.0.0.1:" + std::to_string(server.Port()); }

    test::CoutCapture quiet;
    test::TempDir folder;
    test::ScriptedServer server;
};

// Once the start has been shown, the session asks for what it was told to, compilers
// before tasks, and keeps the lists it gets; a start the front end dropped asks for none.
TEST_F(ContestSessionTest, TheStartAsksForTheListsWanted) {
    struct Case {
        const char* name;
        ContestSession::Lists lists;
        bool startDropped;
        std::vector<std::string> requests;
    };
    const Case cases[] = {
        {"both", ContestSession::Lists::Both, false, {"LOGIN", "GET-COMPILERS", "GET-TASKS"}},
        {"tasks", ContestSession::Lists::Tasks, false, {"LOGIN", "GET-TASKS"}},
        {"compilers", ContestSession::Lists::Compilers, false, {"LOGIN", "GET-COMPILERS"}},
        {"start dropped", ContestSession::Lists::Both, true, {"LOGIN"}},
    };
    // The number of requests made by earlier cases, since the one server keeps them all. It goes
    // 0, 3, 5, 7 as the cases run, and both the wait and the comparison below count from it.
    std::size_t before = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingFrontEnd frontEnd(c.startDropped ? std::vector{ClientEvent::ContestStarted}
                                                  : std::vector<ClientEvent>{});
        ContestSession session(frontEnd, Fast(), History());
        session.SetWantedLists(c.lists);
        ASSERT_TRUE(session.Connect("127.0.0.1", server.Port()));
        session.Client().StartReceiving();
        ASSERT_TRUE(session.Client().Login("word"));
        ASSERT_TRUE(server.WaitForRequests(before + c.requests.size(), kWait));
        // This holds for the dropped start too, because the front end records an event before it
        // refuses it.
        ASSERT_TRUE(frontEnd.WaitFor(ClientEvent::ContestStarted));
        if (c.lists != ContestSession::Lists::Compilers && !c.startDropped) {
            // The event has to come before the list is read: the session must have stored the
            // tasks by the time it raises it, and the size check right after relies on that.
            ASSERT_TRUE(frontEnd.WaitFor(ClientEvent::TaskListReceived));
            ASSERT_EQ(session.Tasks().size(), 2u);
            EXPECT_EQ(session.Tasks()[1].taskName, "\xCF\xF0\xEE");
        }
        if (c.lists != ContestSession::Lists::Tasks && !c.startDropped) {
            ASSERT_TRUE(frontEnd.WaitFor(ClientEvent::CompilerListReceived));
            ASSERT_EQ(session.Compilers().size(), 1u);
        }
        // Nothing more is asked for after a pause.
        std::this_thread::sleep_for(100ms);
        std::vector<std::string> commands = Commands(server);
        // Cuts off what earlier cases asked for. In the third case `before` is 5 and seven
        // commands are recorded, which leaves LOGIN and GET-COMPILERS.
        commands.erase(commands.begin(), commands.begin() + static_cast<std::ptrdiff_t>(before));
        EXPECT_EQ(commands, c.requests);
        EXPECT_EQ(session.HaveTasks(),
                  c.lists != ContestSession::Lists::Compilers && !c.startDropped);
        before += c.requests.size();
        session.Client().StopReceiving();
        ASSERT_TRUE(WaitUntilStopped(session.Client()));
        session.Client().Disconnect();
        session.Retire();
    }
}

// A solution sent is in the history before its answers can come, and each answer goes to
// it.
TEST_F(ContestSessionTest, EverySolutionSentAndEveryAnswerIsRecorded) {
    // Carries a task id but no submission id, as does the verdict below, so the answers have to
    // find their solution without a number from the server.
    Message queued = MakeReply("101", "Queued");
    queued.headers["Task-Id"] = "2";
    server.OnRequest("TASK", {queued});
    RecordingFrontEnd frontEnd;
    ContestSession session(frontEnd, Fast(), History());
    // Never connected: nothing leaves, and there is no server to keep it for.
    EXPECT_FALSE(session.SendSolution({"1", "Sum"}, {"gcc", "GNU C++"}, "early"));
    EXPECT_TRUE(session.History(Server()).empty());

    ASSERT_TRUE(session.Connect("127.0.0.1", server.Port()));
    session.Client().StartReceiving();
    ASSERT_TRUE(session.Client().Login("word"));
    ASSERT_TRUE(frontEnd.WaitFor(ClientEvent::TaskListReceived));
    const std::string source = "int main() {}\r\n\xC0\x00\xFF";
    // Waiting for the task list was enough to index both lists: compilers are asked for before
    // tasks, so their reply comes first.
    ASSERT_TRUE(session.SendSolution(session.Tasks()[1], session.Compilers()[0], source));
    ASSERT_TRUE(frontEnd.WaitFor(ClientEvent::SolutionQueued));
    Message verdict = MakeReply("202", "Checked");
    verdict.headers = {{"Task-Id", "2"}, {"Result", "6"}, {"Test-Number", "4"}};
    ASSERT_TRUE(server.Push(verdict));
    ASSERT_TRUE(frontEnd.WaitFor(ClientEvent::TestResult));

    // One row is expected although a send was tried before connecting, since that attempt returned
    // false and left no record.
    const std::vector<SubmissionRecord> records = session.History(Server());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].taskId, "2");
    EXPECT_EQ(records[0].taskName, "\xCF\xF0\xEE");
    EXPECT_EQ(records[0].compilerId, "gcc");
    ASSERT_EQ(records[0].answers.size(), 2u);
    EXPECT_EQ(records[0].answers[0].code, "101");
    EXPECT_EQ(records[0].answers[1].code, "202");
    EXPECT_EQ(records[0].answers[1].result, "6");
    EXPECT_EQ(records[0].answers[1].testNumber, "4");
    // The state follows from the answers: a 202 whose Result is 6 makes it Rejected, while the
    // tests below that push a Result of 0 expect Accepted.
    EXPECT_EQ(records[0].State(), SubmissionState::Rejected);
    std::string kept;
    ASSERT_TRUE(session.HistorySource(records[0].id, kept));
    EXPECT_EQ(kept, source);
    // The send, the queued answer and the verdict.
    EXPECT_GE(frontEnd.HistoryChanges(), 3);
    EXPECT_TRUE(session.HistoryProblem().empty());

    session.Client().StopReceiving();
    ASSERT_TRUE(WaitUntilStopped(session.Client()));
    session.Client().Disconnect();
}

// Builds an answer that names its submission, which lets two solutions to the same task be told
// apart. Without `result` it serves as a queued answer; Numbered("202", "1", "5", "6") is a
// verdict on submission 5 of task 1 with result 6 at test 1.
Message Numbered(const std::string& code, const std::string& task, const std::string& number,
                 const std::string& result = "") {
    Message reply = MakeReply(code, "X");
    reply.headers = {{"Task-Id", task}, {"Submission-Id", number}};
    if (!result.empty()) reply.headers.insert({{"Result", result}, {"Test-Number", "1"}});
    return reply;
}

// Connects, logs in and waits for the lists, as a front end does.
::testing::AssertionResult Join(ContestSession& session, RecordingFrontEnd& frontEnd,
                                std::uint16_t port) {
    // Each failing step returns its own word, so the caller's ASSERT_TRUE shows how far the join
    // got. On success both lists are present, since the awaited task list is the later of the two,
    // and callers index them without checking.
    if (!session.Connect("127.0.0.1", port)) return ::testing::AssertionFailure() << "connect";
    session.Client().StartReceiving();
    if (!session.Client().Login("word")) return ::testing::AssertionFailure() << "login";
    if (!frontEnd.WaitFor(ClientEvent::TaskListReceived)) {
        return ::testing::AssertionFailure() << "no task list";
    }
    return ::testing::AssertionSuccess();
}

// Here `row` counts from the oldest solution, whereas History returns the newest first. With two
// rows, row 0 is rows[1] and row 1 is rows[0], so a solution keeps its number when a later one is
// added. A row that does not exist yet is simply waited for.
bool WaitForState(ContestSession& session, const std::string& server, std::size_t row,
                  SubmissionState state) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::vector<SubmissionRecord> rows = session.History(server);
        if (rows.size() > row && rows[rows.size() - 1 - row].State() == state) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// Another program holding the history's file (its write lock, as sqlite3 in a
// transaction does): the answer waits and is written once the file is free, and the
// session says why meanwhile; held past the retries, the write is given up and the
// problem stays until the next write succeeds. Reads go on all the while.
TEST_F(ContestSessionTest, AHistoryHeldByAnotherProgramIsWrittenWhenFree) {
    struct Case {
        const char* name;
        std::chrono::milliseconds retryLimit;
        bool releasedWhileRetrying;
    };
    const Case cases[] = {
        {"released while the session retries", 10s, true},
        {"held past the retries", 500ms, false},
    };
    Message queued = MakeReply("101", "Queued");
    queued.headers["Task-Id"] = "2";
    server.OnRequest("TASK", {queued});
    Message verdict = MakeReply("202", "Checked");
    verdict.headers = {{"Task-Id", "2"}, {"Result", "0"}, {"Test-Number", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder is shared by both cases, so the file left by the first is removed; otherwise
        // its row would spoil the counts of one and two below.
        std::filesystem::remove(History());
        RecordingFrontEnd frontEnd;
        ClientTimings timings = Fast();
        timings.historyRetryLimit = c.retryLimit;
        ContestSession session(frontEnd, timings, History());
        ASSERT_TRUE(Join(session, frontEnd, server.Port()));
        ASSERT_TRUE(session.SendSolution(session.Tasks()[1], session.Compilers()[0], "a"));
        // The queued answer must be dealt with before the lock is taken, so that the verdict is
        // the write that meets it.
        ASSERT_TRUE(frontEnd.WaitFor(ClientEvent::SolutionQueued));

        sqlite3* holder = nullptr;
        ASSERT_EQ(sqlite3_open(History().c_str(), &holder), SQLITE_OK);
        // IMMEDIATE takes SQLite's write lock at once; a plain BEGIN would take none until its
        // first statement and would leave the session free to write.
        ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        ASSERT_TRUE(server.Push(verdict));
        if (c.releasedWhileRetrying) {
            const auto deadline = std::chrono::steady_clock::now() + kWait;
            // The verdict is handled on the session's side some time after Push, so the busy state
            // is polled for. The deadline ends the loop if it never appears, and the check after
            // it then reports the failure.
            while (session.HistoryProblem() != ContestSession::kHistoryBusy &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(10ms);
            }
            EXPECT_EQ(session.HistoryProblem(), ContestSession::kHistoryBusy);
            // The window's reads are not held meanwhile.
            ASSERT_EQ(session.History(Server()).size(), 1u);
            // Still Waiting, because the verdict has arrived but could not be written; the read
            // sees the history as it was before.
            EXPECT_EQ(session.History(Server())[0].State(), SubmissionState::Waiting);
            sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
            ASSERT_TRUE(WaitForState(session, Server(), 0, SubmissionState::Accepted));
            EXPECT_EQ(session.HistoryProblem(), "");
        } else {
            // The event follows the given-up write.
            ASSERT_TRUE(frontEnd.WaitFor(ClientEvent::TestResult));
            EXPECT_NE(session.HistoryProblem().find("database is locked"), std::string::npos)
                << session.HistoryProblem();
            sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
            // Freeing the file does not clear the problem by itself. Only the successful write
            // made by the next send does, which the two checks around that send show.
            EXPECT_NE(session.HistoryProblem(), "");
            ASSERT_TRUE(session.SendSolution(session.Tasks()[1], session.Compilers()[0], "b"));
            EXPECT_EQ(session.HistoryProblem(), "");
            EXPECT_EQ(session.History(Server()).size(), 2u);
        }
        sqlite3_close(holder);
        session.Client().StopReceiving();
        ASSERT_TRUE(WaitUntilStopped(session.Client()));
        session.Client().Disconnect();
    }
}

// A solution whose answer went with its connection: the next login marks it lost once
// the server has sent what it kept (the phase reply, the kept verdicts, then any other
// reply), unless a kept verdict came; a verdict that comes later still goes to it. One
// sent on the new connection is never marked.
TEST_F(ContestSessionTest, AnAnswerLostWithItsConnectionIsMarkedAndStillTaken) {
    struct Case {
        const char* name;
        bool keptVerdict;
    };
    for (const Case& c : {Case{"nothing kept", false}, Case{"its verdict kept", true}}) {
        SCOPED_TRACE(c.name);
        // Each case has its own folder, declared outside the inner block because both sessions
        // open the same file: the first leaves a solution there for the second to find.
        test::TempDir own;
        const std::string file = own.File("history.sqlite3");
        // Scripted anew for each case, since the previous pass ends with its own LOGIN and TASK
        // replies in place.
        server.OnRequest("LOGIN", {MakeReply("200"), MakeReply("209", "Started")});
        server.OnRequest("TASK", {Numbered("101", "1", "5")});
        {
            // The block destroys the first session before the second opens the history, so the
            // solution is known to the second only through the file.
            RecordingFrontEnd frontEnd;
            ContestSession first(frontEnd, Fast(), file);
            ASSERT_TRUE(Join(first, frontEnd, server.Port()));
            ASSERT_TRUE(first.SendSolution(first.Tasks()[0], first.Compilers()[0], "one"));
            ASSERT_TRUE(frontEnd.WaitFor(ClientEvent::SolutionQueued));
            first.Client().StopReceiving();
            ASSERT_TRUE(WaitUntilStopped(first.Client()));
            first.Client().Disconnect();
        }
        std::vector<Message> greeting = {MakeReply("200"), MakeReply("209", "Started")};
        // Placed after the 209, where a server sends the verdicts it kept. The replies to the list
        // requests come later still and are what lets the session conclude that nothing more was
        // kept.
        if (c.keptVerdict) greeting.push_back(Numbered("202", "1", "5", "6"));
        server.OnRequest("LOGIN", greeting);
        server.OnRequest("TASK", {Numbered("101", "1", "6")});
        RecordingFrontEnd frontEnd;
        ContestSession again(frontEnd, Fast(), file);
        ASSERT_TRUE(Join(again, frontEnd, server.Port()));
        EXPECT_TRUE(
            WaitForState(again, Server(), 0,
                         c.keptVerdict ? SubmissionState::Rejected : SubmissionState::AnswerLost));
        // Goes to the same task as the first, so only the submission ids, 5 and 6, show which
        // solution a verdict belongs to.
        ASSERT_TRUE(again.SendSolution(again.Tasks()[0], again.Compilers()[0], "two"));
        ASSERT_TRUE(frontEnd.WaitFor(ClientEvent::SolutionQueued));
        ASSERT_TRUE(server.Push(MakeReply("209", "Started")));  // a reply after the mark
        EXPECT_TRUE(WaitForState(again, Server(), 1, SubmissionState::Waiting));
        // The verdicts, the newer first: each to its own solution.
        ASSERT_TRUE(server.Push(Numbered("202", "1", "6", "0")));
        EXPECT_TRUE(WaitForState(again, Server(), 1, SubmissionState::Accepted));
        if (!c.keptVerdict) {
            // Takes the first solution from AnswerLost to Rejected: the mark does not close a
            // record to a late verdict. In the other case this verdict has already come with the
            // login.
            ASSERT_TRUE(server.Push(Numbered("202", "1", "5", "4")));
            EXPECT_TRUE(WaitForState(again, Server(), 0, SubmissionState::Rejected));
        }
        const std::vector<SubmissionRecord> rows = again.History(Server());
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[1].serverId, "5");
        EXPECT_EQ(rows[0].serverId, "6");
        again.Client().StopReceiving();
        ASSERT_TRUE(WaitUntilStopped(again.Client()));
        again.Client().Disconnect();
    }
}

// A solution sent by another program (the terminal client beside the window) whose
// connection is still open is not lost when this program logs in: its verdict goes
// there. It is once that connection has ended, closed or with its program killed.
TEST_F(ContestSessionTest, ASolutionIsLostOnlyOnceItsConnectionHasEnded) {
    enum class Other { StillOpen, Closed, Killed, Unknown };
    struct Case {
        const char* name;
        Other other;
        SubmissionState expected;
    };
    const Case cases[] = {
        {"its connection still open", Other::StillOpen, SubmissionState::Waiting},
        {"its connection closed", Other::Closed, SubmissionState::AnswerLost},
        {"its program killed", Other::Killed, SubmissionState::AnswerLost},
        {"sent before connections were marked", Other::Unknown, SubmissionState::AnswerLost},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir own;
        const std::string file = own.File("history.sqlite3");
        const std::string marks = file + ".connections";
        // The other program: its connection's mark, and its solution in the history.
        ConnectionMark mark;
        pid_t holder = 0;
        std::string token;
        if (c.other == Other::Killed) {
            int ready[2];
            ASSERT_EQ(::pipe(ready), 0);
            holder = ::fork();
            ASSERT_GE(holder, 0);
            if (holder == 0) {
                ConnectionMark held;
                const bool opened = held.Open(marks);
                const std::string name = held.Token();
                const ssize_t written = ::write(ready[1], name.data(), name.size());
                (void)written;
                (void)opened;
                ::pause();
                ::_exit(0);
            }
            ::close(ready[1]);
            char name[64] = {};
            ASSERT_GT(::read(ready[0], name, sizeof name - 1), 0);
            ::close(ready[0]);
            token = name;
            ASSERT_TRUE(ConnectionMark::StillOpen(marks, token));
            ::kill(holder, SIGKILL);
            ::waitpid(holder, nullptr, 0);
        } else if (c.other != Other::Unknown) {
            ASSERT_TRUE(mark.Open(marks));
            token = mark.Token();
            if (c.other == Other::Closed) mark.Close();
        }
        {
            SubmissionHistory other;
            ASSERT_TRUE(other.Open(file));
            SubmissionRecord record;
            record.taskId = "1";
            record.compilerId = "gcc";
            record.connection = token;
            ASSERT_NE(other.Add(Server(), record, "x"), 0);
        }
        server.OnRequest("LOGIN", {MakeReply("200"), MakeReply("209", "Started")});
        RecordingFrontEnd frontEnd;
        ContestSession window(frontEnd, Fast(), file);
        ASSERT_TRUE(Join(window, frontEnd, server.Port()));
        // The lists came after the phase: the server had sent all it kept by then, and
        // the look was taken before the task list reached the front end.
        EXPECT_EQ(window.History(Server())[0].State(), c.expected);
        // A mark left by a program killed is cleared away by the look.
        if (c.other == Other::Killed) {
            EXPECT_FALSE(std::filesystem::exists(marks + "/" + token));
        }
        window.Client().StopReceiving();
        ASSERT_TRUE(WaitUntilStopped(window.Client()));
        window.Client().Disconnect();
    }
}

// Answers that have come when the front end closes go into the history without being
// shown.
TEST_F(ContestSessionTest, AnswersThatHaveComeAreTakenInAtTheClose) {
    server.OnRequest("TASK", {Numbered("101", "1", "3")});
    RecordingFrontEnd frontEnd;
    ContestSession session(frontEnd, Fast(), History());
    ASSERT_TRUE(Join(session, frontEnd, server.Port()));
    ASSERT_TRUE(session.SendSolution(session.Tasks()[0], session.Compilers()[0], "x"));
    ASSERT_TRUE(frontEnd.WaitFor(ClientEvent::SolutionQueued));
    // Receiving is stopped before the verdict is pushed, so it stays unread on the open connection
    // until TakeInArrived fetches it. In the other order the receiving side could take and show it
    // first.
    session.Client().StopReceiving();
    ASSERT_TRUE(WaitUntilStopped(session.Client()));
    ASSERT_TRUE(server.Push(Numbered("202", "1", "3", "6")));
    std::this_thread::sleep_for(50ms);  // loopback: in the socket once Push returns
    session.TakeInArrived();
    const std::vector<SubmissionRecord> rows = session.History(Server());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].State(), SubmissionState::Rejected);
    const std::vector<ClientEvent> shown = frontEnd.Events();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), ClientEvent::TestResult), 0);
    session.Client().Disconnect();
}

// A send cut by Cancel stays in the history as not sent; on the next connection it is
// offered, and sent again with the same bytes, task and compiler, once (a second attempt
// finds it taken), and its answers reach it. A verdict the server sends again
// lands once and is raised once.
TEST_F(ContestSessionTest, ACutSendIsSentAgainOnTheNextConnection) {
    server.OnRequest("TASK", {Numbered("101", "2", "8")});
    // The explicit length keeps the final zero byte, at which a plain literal would end: 13
    // characters of code, two for the line end and two raw bytes make 17.
    const std::string source = std::string("int main() {}\r\n\xC0\x00", 17);
    std::int64_t cut = 0;
    {
        RecordingFrontEnd frontEnd;
        ContestSession session(frontEnd, Fast(), History());
        ASSERT_TRUE(Join(session, frontEnd, server.Port()));
        // Cancelled before the send, so the send fails, yet the solution is recorded as not sent.
        // That differs from sending with no connection ever made, which records nothing.
        session.Client().Cancel();
        EXPECT_FALSE(session.SendSolution(session.Tasks()[1], session.Compilers()[0], source));
        const std::vector<SubmissionRecord> offered = session.NotSent();
        ASSERT_EQ(offered.size(), 1u);
        EXPECT_EQ(offered[0].State(), SubmissionState::NotSent);
        cut = offered[0].id;
        session.Client().StopReceiving();
        ASSERT_TRUE(WaitUntilStopped(session.Client()));
        session.Client().Disconnect();
    }
    RecordingFrontEnd frontEnd;
    ContestSession session(frontEnd, Fast(), History());
    ASSERT_TRUE(Join(session, frontEnd, server.Port()));
    ASSERT_EQ(session.NotSent().size(), 1u);
    // Join waited for the task list, the last thing asked for, so the count is settled and a
    // change in it can only come from a resend.
    const std::size_t before = server.Requests().size();
    EXPECT_EQ(session.ResendSolution(cut), ContestSession::Resent::Sent);
    ASSERT_TRUE(frontEnd.WaitFor(ClientEvent::SolutionQueued));
    ASSERT_TRUE(server.WaitForRequests(before + 1, kWait));
    const Message sent = server.Requests().back();
    EXPECT_EQ(sent.command, "TASK");
    EXPECT_EQ(GetHeader(sent, "Task-Id"), "2");
    EXPECT_EQ(sent.body, EncodeSourceBody(source));
    EXPECT_TRUE(session.NotSent().empty());
    // The first resend has already claimed the record, so the second sends nothing, as the
    // unchanged request count shows.
    EXPECT_EQ(session.ResendSolution(cut), ContestSession::Resent::TakenElsewhere);
    EXPECT_EQ(server.Requests().size(), before + 1);

    for (int i = 0; i < 2; ++i) ASSERT_TRUE(server.Push(Numbered("202", "2", "8", "0")));
    // Serves as an end mark: replies are handled in order, so once its event is seen both copies
    // of the verdict have been dealt with, and a count of one is final.
    ASSERT_TRUE(server.Push(MakeReply("404", "after")));
    ASSERT_TRUE(frontEnd.WaitFor(ClientEvent::UnknownError));
    const std::vector<ClientEvent> shown = frontEnd.Events();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), ClientEvent::TestResult), 1);
    const std::vector<SubmissionRecord> rows = session.History(Server());
    // Sending again reuses the row of the cut send instead of adding one; its two answers are the
    // 101 and a single 202.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].State(), SubmissionState::Accepted);
    EXPECT_EQ(rows[0].answers.size(), 2u);
    session.Client().StopReceiving();
    ASSERT_TRUE(WaitUntilStopped(session.Client()));
    session.Client().Disconnect();
}

// The session stops receiving after an event that ends the connection, once the front
// end has shown it, and goes on after any other; the end of the contest is noted.
TEST_F(ContestSessionTest, AnEndingEventStopsTheConnection) {
    struct Case {
        const char* code;
        ClientEvent event;
        bool ends;
    };
    const Case cases[] = {
        {"214", ClientEvent::ContestFinished, true},    {"405", ClientEvent::WrongCodeWord, true},
        {"402", ClientEvent::Disqualified, true},       {"404", ClientEvent::UnknownError, false},
        {"409", ClientEvent::ContestNotStarted, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        RecordingFrontEnd frontEnd;
        ContestSession session(frontEnd, Fast(), History());
        ASSERT_TRUE(session.Connect("127.0.0.1", server.Port()));
        session.Client().StartReceiving();
        ASSERT_TRUE(session.Client().Login("word"));
        ASSERT_TRUE(frontEnd.WaitFor(ClientEvent::TaskListReceived));
        ASSERT_TRUE(server.Push(MakeReply(c.code, "X")));
        ASSERT_TRUE(frontEnd.WaitFor(c.event));
        if (c.ends) {
            // The test has not asked for a stop at this point, so receiving can only have ended by
            // the session's own doing.
            EXPECT_TRUE(WaitUntilStopped(session.Client()));
        } else {
            // A wrong stop would come shortly after the event, so the check waits a little;
            // looking at once could pass too early.
            std::this_thread::sleep_for(100ms);
            EXPECT_TRUE(session.Client().IsReceiving());
        }
        EXPECT_EQ(session.IsContestFinished(), c.event == ClientEvent::ContestFinished);
        session.Client().StopReceiving();
        ASSERT_TRUE(WaitUntilStopped(session.Client()));
        session.Client().Disconnect();
    }
}

}  // namespace
}  // namespace kelvara
