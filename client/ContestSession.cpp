/*
 * Stands between a front end and a ContestClient: it keeps the server's latest lists, files
 * solutions and their answers in a local history, and turns each reply into a ClientEvent. The
 * listener methods all end in Raise, which files the answer, follows the login, informs the front
 * end and, where the event ends the connection, stops the client. stateMutex guards the server
 * name, the lists and the finished flag; historyMutex guards the history, the unanswered list, the
 * login steps and the connection mark. The front end is called with neither held, so it may call
 * back into the session.
 */
#include "client/ContestSession.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "protocol/HeaderNames.h"

namespace kelvara {
namespace {

// What is kept of a reply without a row: a garbage first line can be megabytes.
constexpr std::size_t kMaxShownReply = 200;

// Wall-clock time, since it is stored in the history and must still mean something in another run
// or another program.
std::int64_t SecondsNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

ContestSession::ContestSession(SessionFrontEnd& frontEnd, ClientTimings timings,
                               std::string historyFile)
    : frontEnd(frontEnd), timings(timings), historyFile(std::move(historyFile)) {
    Reset();
}

ContestSession::~ContestSession() {
    StopListening();
    // Destroying the client waits for its receive thread, so no event can use the session's
    // members after this. The mark goes last: until then an answer could still have come in.
    client.reset();
    CloseConnectionMark();
}

void ContestSession::Reset() {
    // The old client is gone, its thread joined, before the new one is made, so events of the old
    // connection cannot mix with those of the new.
    client.reset();
    CloseConnectionMark();
    client = std::make_unique<ContestClient>(this, timings);
}

bool ContestSession::Connect(const std::string& host, std::int32_t port) {
    {
        std::lock_guard lock(stateMutex);
        server = ServerKey(host, port);
        tasks.clear();
        compilers.clear();
        haveTasks = haveCompilers = finished = false;
    }
    {
        std::lock_guard lock(historyMutex);
        // What was waiting belongs to the connection before. An entry left here would take the
        // first answer that the new connection brings for the same task.
        unanswered.clear();
        afterLogin = AfterLogin::Done;
        // Remembers where the history ended before this connection, so that FollowLogin can tell
        // older solutions from those sent on it. Zero makes FollowLogin mark nothing.
        lastBeforeConnect = HistoryReady() ? history.LastId() : 0;
        connectionMark.Close();
    }
    quiet.store(false);
    const bool connected = client->Connect(host.c_str(), port);
    if (connected) {
        std::lock_guard lock(historyMutex);
        // Without a mark the solutions of this connection are as any program's left
        // behind: lost once another login has had what the server kept.
        if (HistoryReady()) connectionMark.Open(MarkFolder());
    }
    return connected;
}

// Built from the history's own path, so programs that share a history file also share the folder
// and find each other's tokens. The history must be open.
std::string ContestSession::MarkFolder() const {
    return history.Path() + ".connections";
}

void ContestSession::TakeInArrived() {
    // Set first, so that the answers taken in are filed without being shown. It lasts until the
    // next Connect. The mark is closed only after the answers are in, so no other program counts
    // them lost meanwhile.
    quiet.store(true);
    client->DispatchReceived(kTakeInLimit);
    CloseConnectionMark();
}

// Takes historyMutex itself; Connect, which already holds it, closes the mark directly.
void ContestSession::CloseConnectionMark() {
    std::lock_guard lock(historyMutex);
    connectionMark.Close();
}

std::string ContestSession::Server() const {
    std::lock_guard lock(stateMutex);
    return server;
}

// Returns a copy, because the receive thread may replace the list as soon as the lock is gone.
TaskList ContestSession::Tasks() const {
    std::lock_guard lock(stateMutex);
    return tasks;
}

CompilerList ContestSession::Compilers() const {
    std::lock_guard lock(stateMutex);
    return compilers;
}

// Tells a list that came empty from one that has not come.
bool ContestSession::HaveTasks() const {
    std::lock_guard lock(stateMutex);
    return haveTasks;
}

bool ContestSession::HaveCompilers() const {
    std::lock_guard lock(stateMutex);
    return haveCompilers;
}

// Clears lists and flags in one hold of the lock, so that no reader finds a flag still set over an
// emptied list. The server and the finished flag stay as they are.
void ContestSession::ClearLists() {
    std::lock_guard lock(stateMutex);
    tasks.clear();
    compilers.clear();
    haveTasks = haveCompilers = false;
}

bool ContestSession::IsContestFinished() const {
    std::lock_guard lock(stateMutex);
    return finished;
}

// Opens the history on first use and tries again at each call while that fails. The caller holds
// historyMutex. An already open history returns early and leaves historyProblem alone, so the
// message of a failed write is not lost.
bool ContestSession::HistoryReady() {
    if (history.IsOpen()) return true;
    std::string file = historyFile;
    if (file.empty()) {
        const std::string folder = DataFolder();
        if (folder.empty()) {
            historyProblem = "No history: the data folder is unknown (HOME is not set).";
            return false;
        }
        file = folder + "/" + SubmissionHistory::kFileName;
    }
    if (!history.Open(file)) {
        historyProblem = history.LastError();
        return false;
    }
    historyProblem.clear();
    return true;
}

// Runs `write` under historyMutex until it succeeds, fails for a reason other than a busy file, or
// the limit has passed. It may therefore run several times and must change the session's own state
// only on success. The deadline is looked at after an attempt, so even a limit of zero gives one.
// The lock is released during each pause, which lets the other threads reach the history.
template <typename Write>
bool ContestSession::WriteHistory(Write&& write, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (bool told = false;; std::this_thread::sleep_for(kHistoryRetryPause)) {
        {
            std::lock_guard lock(historyMutex);
            if (!HistoryReady()) return false;
            history.SetBusyWait(kHistoryWriteWait);
            const bool done = write();
            historyProblem = history.LastError();
            if (done || !history.LastWasBusy()) return done;
            if (std::chrono::steady_clock::now() >= deadline) break;
            historyProblem = kHistoryBusy;
        }
        // Said once, at the first busy attempt, so that the front end can show the wait without
        // being called at every retry.
        if (!told) frontEnd.OnHistoryChanged();
        told = true;
    }
    // The failure stays shown until a write succeeds.
    frontEnd.OnHistoryChanged();
    return false;
}

// One attempt without retries, so a caller that only wants to show something is not held long. Its
// error goes to readProblem: a read that succeeds must not wipe out the message of a failed write.
template <typename Read>
bool ContestSession::ReadHistory(Read&& read) {
    std::lock_guard lock(historyMutex);
    if (!HistoryReady()) return false;
    history.SetBusyWait(kHistoryReadWait);
    const bool done = read();
    readProblem = history.LastError();
    return done;
}

std::vector<SubmissionRecord> ContestSession::History(const std::string& forServer) {
    std::vector<SubmissionRecord> records;
    ReadHistory([&] {
        records = history.List(forServer);
        // An empty list is a valid answer, so success is judged by the error text and not by the
        // number of records.
        return history.LastError().empty();
    });
    return records;
}

bool ContestSession::HistorySource(std::int64_t id, std::string& bytes) {
    return ReadHistory([&] { return history.Source(id, bytes); });
}

// Gives -1 when the history cannot be opened or read, so a caller must not take that value for a
// change.
std::int64_t ContestSession::HistoryOthersVersion() {
    std::int64_t version = -1;
    ReadHistory([&] {
        version = history.OthersVersion();
        return version >= 0;
    });
    return version;
}

std::string ContestSession::HistoryProblem() const {
    std::lock_guard lock(historyMutex);
    return historyProblem.empty() ? readProblem : historyProblem;
}

bool ContestSession::SendSolution(const TaskInfo& task, const CompilerInfo& compiler,
                                  const std::string& source, SendProgress* progress) {
    // Never connected: there is no server to keep it for.
    if (!client->IsConnected()) return false;
    SubmissionRecord record;
    record.sentAt = SecondsNow();
    record.taskId = task.taskNumber;
    record.taskName = task.taskName;
    record.compilerId = compiler.compilerId;
    record.compilerName = compiler.compilerName;
    // Fetched before historyMutex is taken, so that the two mutexes are not nested.
    const std::string at = Server();
    {
        std::lock_guard lock(historyMutex);
        record.connection = connectionMark.Token();
    }
    // Stays 0 when the history cannot be written. The solution is then sent all the same, and
    // Deliver has no record to mark if the sending fails.
    std::int64_t id = 0;
    // Kept before it leaves: its answers may come before the send returns. A history
    // that cannot be written holds no solution back.
    WriteHistory(
        [&] {
            id = history.Add(at, record, source);
            // On this connection's list in the same hold of the lock: its "101" may be next.
            if (id != 0) unanswered.push_back({id, task.taskNumber});
            return id != 0;
        },
        std::min(timings.historyRetryLimit, kRecordBeforeSendLimit));
    frontEnd.OnHistoryChanged();
    return Deliver(id, task.taskNumber, compiler.compilerId, source, progress);
}

ContestSession::Resent ContestSession::ResendSolution(std::int64_t id, SendProgress* progress) {
    SubmissionRecord record;
    for (const SubmissionRecord& r : History(Server())) {
        if (r.id == id) record = r;
    }
    std::string source;
    if (record.id == 0 || !HistorySource(id, source)) return Resent::Failed;
    bool taken = false;
    const bool read = WriteHistory(
        [&] {
            // Finding the record above reserves nothing, as another program may take it in
            // between; this call decides. The token is read directly because WriteHistory already
            // holds historyMutex.
            taken = history.TakeForResend(id, SecondsNow(), connectionMark.Token());
            if (taken) unanswered.push_back({id, record.taskId});
            return history.LastError().empty();
        },
        timings.historyRetryLimit);
    // A history that answered without handing over the record means another program has it; one
    // that gave no answer is a plain failure.
    if (!taken) return read ? Resent::TakenElsewhere : Resent::Failed;
    frontEnd.OnHistoryChanged();
    return Deliver(id, record.taskId, record.compilerId, source, progress) ? Resent::Sent
                                                                           : Resent::Failed;
}

bool ContestSession::Deliver(std::int64_t id, const std::string& taskId,
                             const std::string& compilerId, const std::string& source,
                             SendProgress* progress) {
    // Without a connection this returns false like any failed send, so a record just taken by
    // ResendSolution goes back to being not sent.
    const bool sent = client->SendSolution("", taskId, taskId, compilerId, source, progress);
    // A solution that did not leave whole is no submission; it stays, to be offered again.
    if (!sent && id != 0) {
        {
            std::lock_guard lock(historyMutex);
            // Left in the list, it would catch an answer meant for another. If solution 7 for task
            // A fails and solution 8 for A then leaves, the "101" for A would be filed with 7.
            std::erase_if(unanswered, [id](const Unanswered& u) { return u.id == id; });
        }
        WriteHistory([&] { return history.MarkNotSent(id); }, timings.historyRetryLimit);
        frontEnd.OnHistoryChanged();
    }
    return sent;
}

std::vector<SubmissionRecord> ContestSession::NotSent() {
    std::vector<SubmissionRecord> offered;
    for (SubmissionRecord& record : History(Server())) {
        if (record.sendState == SendState::NotSent) offered.push_back(std::move(record));
    }
    std::reverse(offered.begin(), offered.end());
    return offered;
}

bool ContestSession::DismissNotSent(std::int64_t id) {
    const bool done = WriteHistory([&] { return history.Dismiss(id); }, timings.historyRetryLimit);
    // Told on failure too, since the text of HistoryProblem may have changed.
    frontEnd.OnHistoryChanged();
    return done;
}

// Files an answer with its solution and returns true only if the history already had it. Answers
// other than verdicts are matched by the order of sending, through the unanswered list; a verdict
// is matched by the server's number. Events that answer no solution return false at once.
bool ContestSession::Record(ClientEvent event, const EventDetails& details) {
    const std::optional<ReplyCode> code = ReplyCodeOf(event);
    if (!AnswersSolution(event) || !code) return false;
    SubmissionAnswer answer;
    answer.code = CodeText(*code);
    answer.result = details.verdict.ResultText();
    answer.testNumber = details.verdict.TestNumber();
    answer.message = details.message;
    answer.receivedAt = SecondsNow();
    const std::string at = Server();
    // A "210" is numbered with the solution that solved the task, not this one.
    const std::string number = *code == ReplyCode::AlreadySolved ? "" : details.submissionId;
    std::int64_t sentHere = 0;
    if (*code != ReplyCode::Verdict) {
        std::lock_guard lock(historyMutex);
        // Taken once, ahead of the write: inside the function below, each retry on a busy file
        // would use up another entry.
        sentHere = TakeUnanswered(details.taskId);
    }
    // Nothing to file is no failure: the history's LastError stays empty then.
    bool filed = false;
    bool repeat = false;
    WriteHistory(
        [&] {
            std::int64_t id = sentHere;
            if (*code == ReplyCode::Verdict && !number.empty()) {
                id = history.FindByServerId(at, number);
                // Its "101" was lost with a connection: the task's one solution without a
                // number is it; with more than one, the verdict could be another's, and goes
                // to none.
                if (id == 0 && history.LastError().empty()) {
                    id = history.SoleUnnumbered(at, details.taskId);
                }
            }
            // A lookup that left an error has not answered. Going on would treat a busy file as
            // "no such solution"; returning false lets WriteHistory try again.
            if (!history.LastError().empty()) return false;
            if (id != 0) {
                filed = history.AnswerSolution(id, answer, number);
                repeat = filed && history.LastWasRepeat();
            } else if (details.submissionId.empty()) {
                // A server that numbers nothing: its answers come in the order of the
                // solutions.
                filed = history.Attach(at, details.taskId, answer) != 0;
            }
            // A numbered answer to nothing here answers a solution sent from elsewhere.
            return filed;
        },
        timings.historyRetryLimit);
    if (filed && !repeat) frontEnd.OnHistoryChanged();
    return repeat;
}

// Takes the oldest waiting solution of the task and drops those before it, as answers come in the
// order of sending. With (4, A), (5, B), (6, A) waiting, an answer for B returns 5 and leaves (6,
// A). Without a match it returns 0 and the list is unchanged. The caller holds historyMutex.
std::int64_t ContestSession::TakeUnanswered(const std::string& taskId) {
    const auto found = std::find_if(unanswered.begin(), unanswered.end(),
                                    [&](const Unanswered& u) { return u.taskId == taskId; });
    if (found == unanswered.end()) return 0;
    const std::int64_t id = found->id;
    unanswered.erase(unanswered.begin(), found + 1);
    return id;
}

// Finds the moment when the server has handed over the verdicts it kept, and then marks older
// solutions still without one as lost. After LoggedIn the next event is the contest's phase, and
// the first one after it that is no verdict ends the kept ones. In LoggedIn, ContestStarted,
// TestResult, TestResult, CompilerListReceived, the marking happens at the last.
void ContestSession::FollowLogin(ClientEvent event) {
    int marked = 0;
    {
        std::lock_guard lock(historyMutex);
        if (event == ClientEvent::LoggedIn) {
            afterLogin = AfterLogin::AwaitingPhase;
            return;
        }
        // Verdicts do not move the steps on, however many come. A connection that ends midway
        // cancels the marking, because kept verdicts may still be on the server.
        if (afterLogin == AfterLogin::Done || event == ClientEvent::TestResult) return;
        if (EndsConnection(event)) {
            afterLogin = AfterLogin::Done;
            return;
        }
        if (afterLogin == AfterLogin::AwaitingPhase) {
            afterLogin = AfterLogin::AwaitingKept;
            return;
        }
        afterLogin = AfterLogin::Done;
        if (lastBeforeConnect == 0) return;
    }
    const std::string at = Server();
    WriteHistory(
        [&] {
            const std::string folder = MarkFolder();
            // A solution whose connection is still open in some program is spared, as its verdict
            // can still arrive there. A negative count is a failure and is tried again if the file
            // was busy.
            marked = history.MarkAnswersLost(at, lastBeforeConnect, [&](const std::string& token) {
                return ConnectionMark::StillOpen(folder, token);
            });
            return marked >= 0;
        },
        timings.historyRetryLimit);
    if (marked > 0) frontEnd.OnHistoryChanged();
}

// Takes every event, on the thread that dispatches replies. The answer is filed before the login
// is followed, so that an event that sets off the marking has its own answer in the history first.
void ContestSession::Raise(ClientEvent event, const EventDetails& details) {
    // A verdict the history has already had (the server sent it again after a restart)
    // was shown when it first came.
    const bool repeat = Record(event, details);
    FollowLogin(event);
    if (event == ClientEvent::ContestFinished) {
        // Set before the front end hears of the event, so that IsContestFinished is already true
        // inside OnSessionEvent.
        std::lock_guard lock(stateMutex);
        finished = true;
    }
    // While quiet, or for a repeated verdict, the front end is not called and the event counts as
    // not shown, so no lists are requested for it either.
    const bool shown = !quiet.load() && !repeat && frontEnd.OnSessionEvent(event, details);
    if (EndsConnection(event)) {
        // Only asks the loop to end, as this runs inside one of the client's own events; releasing
        // the client is left to the controlling thread. During TakeInArrived it ends the taking in
        // as well.
        client->StopReceiving();
        CloseConnectionMark();
        return;
    }
    // Still on the receive thread, as the server expects the lists asked for.
    if (event == ClientEvent::ContestStarted && shown) {
        // Each test leaves out one list: Lists::Tasks skips the compilers, Lists::Compilers skips
        // the tasks, and any other value asks for both, compilers first.
        if (wanted != Lists::Tasks) client->RequestCompilers();
        if (wanted != Lists::Compilers) client->RequestTasks();
    }
}

void ContestSession::OnConnectionLost() {
    Raise(ClientEvent::ConnectionLost);
}

void ContestSession::OnUnhandledReply(const Message& reply) {
    // Without a protocol name the line did not parse as a reply, and only the command part is
    // shown. Text above 200 characters is cut there and given three dots, 203 in all.
    std::string shown =
        reply.protocol.empty() ? reply.command : reply.command + " " + reply.parameter;
    if (shown.size() > kMaxShownReply) shown = shown.substr(0, kMaxShownReply) + "...";
    std::string problem;
    if (reply.protocol.empty()) {
        problem = " (not a reply of this protocol)";
    } else if (GetHeader(reply, header::kContentLength) == "-1") {
        problem = " (no usable Content-Length)";
    }
    Raise(ClientEvent::UnhandledReply, {.reply = shown, .replyProblem = problem});
}

void ContestSession::OnWaitForStart() {
    Raise(ClientEvent::WaitForStart);
}

void ContestSession::OnQueued(const std::string& taskId, const std::string& submissionId) {
    Raise(ClientEvent::SolutionQueued, {.taskId = taskId, .submissionId = submissionId});
}

void ContestSession::OnAccepted() {
    Raise(ClientEvent::LoggedIn);
}

void ContestSession::OnConnectionClosed() {
    Raise(ClientEvent::ConnectionClosed);
}

// The result and test number travel as one Verdict, from which Record takes the texts it files.
void ContestSession::OnVerdict(const std::string& taskId, const std::string& result,
                               const std::string& message, const std::string& testNumber,
                               const std::string& submissionId) {
    Raise(ClientEvent::TestResult, {.taskId = taskId,
                                    .submissionId = submissionId,
                                    .verdict = Verdict(result, testNumber),
                                    .message = message});
}

void ContestSession::OnRatingPart(const std::string& timeFrom) {
    Raise(ClientEvent::RatingPart, {.from = timeFrom});
}

void ContestSession::OnContestStarted() {
    Raise(ClientEvent::ContestStarted);
}

void ContestSession::OnSolvedEarlier(const std::string& taskId, const std::string& submissionId) {
    Raise(ClientEvent::TaskAlreadySolved, {.taskId = taskId, .submissionId = submissionId});
}

// The list is stored before the event is raised, so a front end that calls Tasks on hearing of it
// gets the new one. The lock ends first, because that call takes it again.
void ContestSession::OnTaskList(const TaskList& list) {
    {
        std::lock_guard lock(stateMutex);
        tasks = list;
        haveTasks = true;
    }
    Raise(ClientEvent::TaskListReceived);
}

// Stored before it is announced, for the same reason as the task list.
void ContestSession::OnCompilerList(const CompilerList& list) {
    {
        std::lock_guard lock(stateMutex);
        compilers = list;
        haveCompilers = true;
    }
    Raise(ClientEvent::CompilerListReceived);
}

void ContestSession::OnRating(const std::string& host, const std::string& port,
                              const std::string& db) {
    Raise(ClientEvent::Rating, {.host = host, .port = port, .db = db});
}

void ContestSession::OnContestFinished() {
    Raise(ClientEvent::ContestFinished);
}

// The host goes into the field that a Rating event uses too, so a reader of the details must look
// at the event first.
void ContestSession::OnServerAddress(const std::string& serverName, const std::string& hostName) {
    Raise(ClientEvent::ServerAddress, {.host = hostName, .serverName = serverName});
}

void ContestSession::OnAccessDenied() {
    Raise(ClientEvent::AccessDenied);
}

void ContestSession::OnChannelMismatch() {
    Raise(ClientEvent::ChannelMismatch);
}

void ContestSession::OnDisqualified() {
    Raise(ClientEvent::Disqualified);
}

void ContestSession::OnContentLengthMissing() {
    Raise(ClientEvent::ContentLengthMissing);
}

void ContestSession::OnUnknownError(const std::string& message) {
    Raise(ClientEvent::UnknownError, {.message = message});
}

void ContestSession::OnWrongCodeWord() {
    Raise(ClientEvent::WrongCodeWord);
}

void ContestSession::OnReply407() {
    Raise(ClientEvent::Reply407);
}

void ContestSession::OnReply408() {
    Raise(ClientEvent::Reply408);
}

void ContestSession::OnContestNotStarted() {
    Raise(ClientEvent::ContestNotStarted);
}

void ContestSession::OnServerError(const std::string& message) {
    Raise(ClientEvent::ServerError, {.message = message});
}

void ContestSession::OnVersionNotSupported() {
    Raise(ClientEvent::VersionNotSupported);
}

// Shares its event with OnHeaderBlockRefused; headerBlockRefused tells the two apart. After either
// one the client reads no further replies from this connection.
void ContestSession::OnReplyRefused(const std::string& contentLength) {
    Raise(ClientEvent::ReplyRefused, {.contentLength = contentLength});
}

void ContestSession::OnHeaderBlockRefused() {
    Raise(ClientEvent::ReplyRefused, {.headerBlockRefused = true});
}

}  // namespace kelvara
