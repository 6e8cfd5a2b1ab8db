#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/ClientListener.h"
#include "client/ConnectionMark.h"
#include "client/ContestClient.h"
#include "client/EventTable.h"
#include "client/SubmissionHistory.h"

namespace kelvara {

// How a program shows a contest session: the window and the terminal client.
class SessionFrontEnd {
  public:
    virtual ~SessionFrontEnd() = default;
    // Receive thread, one event at a time, in the order the replies came. The session has
    // done its part before (the lists kept, the answer recorded in the history, the end
    // of the contest noted). Returns without waiting for the contestant: the next reply
    // is read meanwhile. True when the event was taken; false when the front end dropped
    // it because it is stopping, and the session then asks nothing more of the server
    // for it.
    virtual bool OnSessionEvent(ClientEvent event, const EventDetails& details) = 0;
    // Any thread: a solution was recorded, forgotten or answered in the history.
    virtual void OnHistoryChanged() {}
};

// One contest as a client takes part in it, without any toolkit: the one ContestClient
// of a connection, and what the contest is on the client's side. It raises every engine
// event as its row of the event table (client/EventTable.h), and around that:
// - asks for the lists once the contest runs (compilers, then tasks), as soon as the
//   start has been handed to the front end (which never waits for its box);
// - keeps the task and compiler lists and whether the contest has finished;
// - stops receiving after an event that ends the connection, once it is shown;
// - records every solution sent and every answer to one in the history: a "101" or
//   "210" to the oldest solution of its task sent on this connection without an answer
//   (the server answers in order), a numbered verdict to the solution of its number; a
//   verdict the history already has (sent again after a server's restart) is not raised;
// - once the server has delivered what it kept for the team (the second reply after
//   the login that is not a verdict: the phase comes first, the kept verdicts after
//   it), marks the solutions sent before this connection that have no verdict as lost,
//   but for those whose connection is still open in another program (ConnectionMark):
//   the server answers them there.
//
// The history never holds the window: the window's reads wait at most kHistoryReadWait
// for another program's lock, and a write waits kHistoryWriteWait at a time, retrying
// without the lock held, so a read waits at most for one attempt.
//
// Threads: construction, Connect, Reset and destruction belong to one controlling
// thread; the lists, the state and the history may be asked for from any thread.
class ContestSession : public ClientListener {
  public:
    // Which lists the start of the contest asks for.
    enum class Lists { Both, Tasks, Compilers };

    static constexpr std::chrono::milliseconds kHistoryReadWait{50};
    static constexpr std::chrono::milliseconds kHistoryWriteWait{200};
    // Between two attempts of a write: long enough for another program to finish.
    static constexpr std::chrono::milliseconds kHistoryRetryPause{300};
    // A solution waits at most this long to be recorded before it leaves: its record
    // matters less than its time.
    static constexpr std::chrono::milliseconds kRecordBeforeSendLimit{1000};
    // How long a closing program goes on taking in what has come: a server that never
    // stops sending must not keep the window from closing.
    static constexpr std::chrono::milliseconds kTakeInLimit{2000};
    // The history's problem while a write waits for another program.
    static constexpr const char* kHistoryBusy =
        "The history file is in use by another program; Kelvara keeps trying to write it.";

    // `frontEnd` is borrowed. `historyFile`: the history's file, opened at first use;
    // empty: the one in DataFolder().
    ContestSession(SessionFrontEnd& frontEnd, ClientTimings timings = ClientTimings(),
                   std::string historyFile = std::string());
    ~ContestSession() override;
    ContestSession(const ContestSession&) = delete;
    ContestSession& operator=(const ContestSession&) = delete;

    void SetWantedLists(Lists lists) { wanted = lists; }
    // A client for the next connection; the last one must not be receiving. The new
    // client takes the events over from then on.
    void Reset();
    // Connects the client to host:port (the low 16 bits) and forgets the last
    // connection's lists and state. Blocking; false with Client().LastError() set. Any
    // thread, while the controlling thread leaves the client alone.
    bool Connect(const std::string& host, std::int32_t port);
    ContestClient& Client() { return *client; }
    const ContestClient& Client() const { return *client; }

    // Sends a solution and records it in the history first (its answers may come
    // before this returns); when it did not leave whole it stays there as not sent
    // (SendState::NotSent). Any thread but the receive thread.
    bool SendSolution(const TaskInfo& task, const CompilerInfo& compiler, const std::string& source,
                      SendProgress* progress = nullptr);
    enum class Resent { Sent, TakenElsewhere, Failed };
    // Sends solution `id` of the history, not sent before, again: the same bytes, task and
    // compiler. TakenElsewhere when another program sent it meanwhile; Failed when it
    // cannot be read or did not leave whole (it is marked not sent again). As SendSolution.
    Resent ResendSolution(std::int64_t id, SendProgress* progress = nullptr);
    // The solutions to this connection's server whose send was cut and whose offer was
    // not dismissed, oldest first.
    std::vector<SubmissionRecord> NotSent();
    // The contestant declined to send solution `id` again: it stays marked not sent.
    bool DismissNotSent(std::int64_t id);

    TaskList Tasks() const;
    CompilerList Compilers() const;
    bool HaveTasks() const;
    bool HaveCompilers() const;
    // Forgets the lists (the connection is over for the front end).
    void ClearLists();
    // The server said "214" on this connection.
    bool IsContestFinished() const;
    // True while an event is under way in this session on some thread.
    bool IsHandlingEvent() const { return IsBeingCalled(); }
    // For good: no event reaches the session any more, and none is under way, when
    // this returns. The controlling thread, before the front end goes.
    void Retire() { StopListening(); }
    // For a front end that is closing, once the client no longer receives: the replies
    // that have already come are taken in (the lists kept, the answers recorded)
    // without reaching the front end, for at most kTakeInLimit, and nothing more is
    // asked of the server. What is left is the next login's, as for a program killed.
    // The controlling thread; the next Connect shows events again.
    void TakeInArrived();

    // "host:port" of the connection: whose history this session records into.
    std::string Server() const;
    // Every solution sent to `server`, newest first, with their answers.
    std::vector<SubmissionRecord> History(const std::string& server);
    bool HistorySource(std::int64_t id, std::string& bytes);
    // What went wrong with the history, until the next success: it cannot be had, or a
    // write or read failed (another program holding the file, while Kelvara retries).
    std::string HistoryProblem() const;
    // Changes when another program has written to the history (SubmissionHistory::
    // OthersVersion); -1 without a history.
    std::int64_t HistoryOthersVersion();

    // ClientListener: every event, raised as its row.
    void OnConnectionLost() override;
    void OnUnhandledReply(const Message& reply) override;
    void OnWaitForStart() override;
    void OnQueued(const std::string& taskId, const std::string& submissionId) override;
    void OnAccepted() override;
    void OnConnectionClosed() override;
    void OnVerdict(const std::string& taskId, const std::string& result, const std::string& message,
                   const std::string& testNumber, const std::string& submissionId) override;
    void OnRatingPart(const std::string& timeFrom) override;
    void OnContestStarted() override;
    void OnSolvedEarlier(const std::string& taskId, const std::string& submissionId) override;
    void OnTaskList(const TaskList& tasks) override;
    void OnCompilerList(const CompilerList& compilers) override;
    void OnRating(const std::string& host, const std::string& port, const std::string& db) override;
    void OnContestFinished() override;
    void OnServerAddress(const std::string& serverName, const std::string& hostName) override;
    void OnAccessDenied() override;
    void OnChannelMismatch() override;
    void OnDisqualified() override;
    void OnContentLengthMissing() override;
    void OnUnknownError(const std::string& message) override;
    void OnWrongCodeWord() override;
    void OnReply407() override;
    void OnReply408() override;
    void OnContestNotStarted() override;
    void OnServerError(const std::string& message) override;
    void OnVersionNotSupported() override;
    void OnReplyRefused(const std::string& contentLength) override;
    void OnHeaderBlockRefused() override;

  private:
    // The session's part of an event, the front end's, then what follows it.
    void Raise(ClientEvent event, const EventDetails& details = EventDetails());
    // Files an answer to a solution; true when it repeats one the history has.
    bool Record(ClientEvent event, const EventDetails& details);
    // Sends solution `id` (0: not in the history) and marks it not sent if it did not
    // leave whole.
    bool Deliver(std::int64_t id, const std::string& taskId, const std::string& compilerId,
                 const std::string& source, SendProgress* progress);
    // Follows the replies after a login to the moment the kept verdicts are all in.
    void FollowLogin(ClientEvent event);
    // Under historyMutex.
    bool HistoryReady();
    // Under historyMutex: where the marks of open connections are, beside the history.
    std::string MarkFolder() const;
    // This connection is over for other programs to see (takes historyMutex).
    void CloseConnectionMark();
    // Runs `write` (which returns false on failure, the history's LastError saying why)
    // under historyMutex with a short busy wait; while another program holds the file it
    // tries again after a pause, without the lock, until `limit` has passed. True when
    // it succeeded.
    template <typename Write>
    bool WriteHistory(Write&& write, std::chrono::milliseconds limit);
    // Runs `read` under historyMutex with a shorter busy wait still: the window calls it.
    template <typename Read>
    bool ReadHistory(Read&& read);
    // Under historyMutex: the history's id of the oldest solution of `taskId` sent on
    // this connection without an answer yet, taken off the list with those before it;
    // 0 when there is none.
    std::int64_t TakeUnanswered(const std::string& taskId);

    // Where the replies after a login are (see the class comment).
    enum class AfterLogin { Done, AwaitingPhase, AwaitingKept };
    struct Unanswered {
        std::int64_t id;
        std::string taskId;
    };

    SessionFrontEnd& frontEnd;
    const ClientTimings timings;
    Lists wanted = Lists::Both;
    std::unique_ptr<ContestClient> client;
    std::atomic<bool> quiet{false};  // see TakeInArrived

    mutable std::mutex stateMutex;
    std::string server;
    TaskList tasks;
    CompilerList compilers;
    bool haveTasks = false;
    bool haveCompilers = false;
    bool finished = false;

    mutable std::mutex historyMutex;
    std::string historyFile;
    SubmissionHistory history;
    std::string historyProblem;          // of the history's opening and writes
    std::string readProblem;             // of the window's reads
    std::deque<Unanswered> unanswered;   // sent on this connection, oldest first
    std::int64_t lastBeforeConnect = 0;  // the history's newest id when it was made
    ConnectionMark connectionMark;       // while this connection lasts
    AfterLogin afterLogin = AfterLogin::Done;
};

}  // namespace kelvara
