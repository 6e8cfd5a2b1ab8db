#pragma once

#include <string>

#include "client/ClientListener.h"
#include "res/EventTexts.h"

namespace kelvara {

// A listener that raises every engine event with a row in the event table as that row,
// with the details the row shows: the one place that says which callback is which row.
// A derived listener answers OnTableEvent and overrides a callback only where it does
// more than its row (stores a list, asks for the next request).
class EventTableListener : public ClientListener {
  public:
    // One row of the table with what its event carried; called as the event is.
    virtual void OnTableEvent(ClientEvent event, const EventDetails& details) = 0;

    void OnConnectionLost() override;
    void OnWaitForStart() override;
    void OnSolutionQueued(const std::string& taskId) override;
    void OnConnectionClosed() override;
    void OnVerdict(const std::string& taskId, const std::string& result, const std::string& message,
                   const std::string& testNumber) override;
    void OnContestStarted() override;
    void OnTaskAlreadySolved(const std::string& taskId) override;
    void OnTaskList(const TaskList& tasks) override;
    void OnCompilerList(const CompilerList& compilers) override;
    void OnContestFinished() override;
    void OnAccessDenied() override;
    void OnChannelMismatch() override;
    void OnDisqualified() override;
    void OnContentLengthMissing() override;
    void OnUnknownError(const std::string& message) override;
    void OnWrongCodeWord() override;
    void OnContestNotStarted() override;
    void OnServerError(const std::string& message) override;
    void OnVersionNotSupported() override;
    void OnReplyRefused(const std::string& contentLength) override;
};

}  // namespace kelvara
