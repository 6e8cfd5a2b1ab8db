#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "protocol/Message.h"

namespace kelvara {

struct TaskInfo {
    std::string taskNumber;  // what requests name the task by
    std::string taskName;    // for display
};

struct CompilerInfo {
    std::string compilerId;    // what requests name the compiler by
    std::string compilerName;  // for display
};

using TaskList = std::vector<TaskInfo>;
using CompilerList = std::vector<CompilerInfo>;

// How the engine reports to the user interface. Every event runs on the receive thread,
// one at a time, in the order the replies were completed; the arguments are valid only
// during the call. Every event does nothing unless overridden.
//
// A listener that goes away is never called again: its destructor stops it being the
// active listener and waits for calls into it that are under way. A derived listener
// whose events use its own members calls StopListening first in its own destructor,
// and makes its events return quickly from then on.
class ClientListener {
  public:
    virtual ~ClientListener();

    virtual void OnConnectionLost() {}
    virtual void OnUnhandledReply(const Message& /*reply*/) {}
    virtual void OnWaitForStart() {}
    virtual void OnSolutionQueued(const std::string& /*taskId*/) {}
    virtual void OnAccepted() {}
    virtual void OnConnectionClosed() {}
    virtual void OnTestResult(const std::string& /*taskId*/, std::int32_t /*result*/,
                              const std::string& /*message*/, const std::string& /*testNumber*/) {}
    // Never raised; kept so that the events keep their places in this interface, which
    // programs built against it count on.
    virtual void OnSpare1(const std::string& /*unused*/) {}
    virtual void OnSpare2(const std::string& /*unused*/) {}
    virtual void OnRatingPart(const std::string& /*timeFrom*/) {}
    virtual void OnContestStarted() {}
    virtual void OnTaskAlreadySolved(const std::string& /*taskId*/) {}
    virtual void OnTaskList(const TaskList& /*tasks*/) {}
    virtual void OnCompilerList(const CompilerList& /*compilers*/) {}
    virtual void OnRating(const std::string& /*host*/, const std::string& /*port*/,
                          const std::string& /*db*/) {}
    virtual void OnContestFinished() {}
    virtual void OnServerAddress(const std::string& /*serverName*/,
                                 const std::string& /*hostName*/) {}
    virtual void OnAccessDenied() {}
    virtual void OnChannelMismatch() {}
    virtual void OnDisqualified() {}
    virtual void OnContentLengthMissing() {}
    virtual void OnUnknownError(const std::string& /*message*/) {}
    virtual void OnWrongCodeWord() {}
    virtual void OnReply407() {}
    virtual void OnReply408() {}
    virtual void OnContestNotStarted() {}
    virtual void OnServerError(const std::string& /*message*/) {}
    virtual void OnVersionNotSupported() {}

    // Events of our own, after the interface's first ones.

    // The answers to a solution carry the server's number for it in "Submission-Id"
    // (`submissionId`, as sent; empty when the server sent none).
    //
    // The verdict of "202" with its "Result" value as the server wrote it, which may not
    // fit 32 bits. By default it raises OnTestResult with that value read as a number.
    virtual void OnVerdict(const std::string& taskId, const std::string& resultText,
                           const std::string& message, const std::string& testNumber,
                           const std::string& submissionId);
    // "101". By default it raises OnSolutionQueued.
    virtual void OnQueued(const std::string& taskId, const std::string& submissionId);
    // "210", whose number is that of the solution that solved the task. By default it
    // raises OnTaskAlreadySolved.
    virtual void OnSolvedEarlier(const std::string& taskId, const std::string& submissionId);
    // A reply whose "Content-Length" (`contentLength`, as sent) the parser refused: its
    // body cannot be skipped, so the stream is out of step and the receive loop ends.
    virtual void OnReplyRefused(const std::string& /*contentLength*/) {}
    // A reply whose header block did not end within the parser's bounds
    // (MessageParser::RefusedHeaderBlock): the peer does not speak this protocol, and the
    // receive loop ends.
    virtual void OnHeaderBlockRefused() {}

  protected:
    // This listener is no longer the active one, and no call into it is under way, when
    // this returns. Waits for such calls without processing anything else.
    void StopListening();
    // True while an event call into this listener is under way on some thread.
    bool IsBeingCalled() const;
};

// The one listener of the process: every ContestClient constructor sets it, and the
// engine raises every event through RaiseEvent. A listener that goes away clears it, if
// it is the active one; events raised meanwhile reach nobody.
extern std::atomic<ClientListener*> ActiveListener;

// Holds the active listener for the span of one event call, so that it cannot go away
// during the call. Null when there is none.
class ListenerCall {
  public:
    ListenerCall();
    ~ListenerCall();
    ListenerCall(const ListenerCall&) = delete;
    ListenerCall& operator=(const ListenerCall&) = delete;
    ClientListener* Listener() const { return listener; }

  private:
    ClientListener* listener;
};

// Calls `event` with the active listener, if there is one.
template <typename Event>
void RaiseEvent(Event&& event) {
    const ListenerCall call;
    if (ClientListener* listener = call.Listener()) event(*listener);
}

}  // namespace kelvara
