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
    // Never raised; kept so that the event numbering stays as the protocol documents it.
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
};

// The one listener of the process: every ContestClient constructor sets it, and the
// engine raises every event through it. Never cleared, so the listener must outlive
// every ContestClient that can still raise events.
extern std::atomic<ClientListener*> ActiveListener;

}  // namespace kelvara
