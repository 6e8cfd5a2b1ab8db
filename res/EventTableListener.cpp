/*
 * Turns each listener callback into one OnTableEvent call that carries the matching event and the
 * details it came with. Nothing is stored here and the call is made directly, so the derived
 * class's handler finishes before the callback returns. The details object is a temporary that
 * ends with that call, so a handler must copy what it needs later.
 */
#include "res/EventTableListener.h"

namespace kelvara {

void EventTableListener::OnConnectionLost() {
    OnTableEvent(ClientEvent::ConnectionLost, {});
}

void EventTableListener::OnWaitForStart() {
    OnTableEvent(ClientEvent::WaitForStart, {});
}

// Fields that are not named in the braces keep their defaults, so a handler finds just the task id
// set.
void EventTableListener::OnSolutionQueued(const std::string& taskId) {
    OnTableEvent(ClientEvent::SolutionQueued, {.taskId = taskId});
}

void EventTableListener::OnConnectionClosed() {
    OnTableEvent(ClientEvent::ConnectionClosed, {});
}

void EventTableListener::OnVerdict(const std::string& taskId, const std::string& result,
                                   const std::string& message, const std::string& testNumber) {
    // Designated initializers must follow the order in which EventDetails declares its fields, so
    // `testNumber` comes before `message` here, unlike in the parameter list.
    OnTableEvent(
        ClientEvent::TestResult,
        {.taskId = taskId, .result = result, .testNumber = testNumber, .message = message});
}

void EventTableListener::OnContestStarted() {
    OnTableEvent(ClientEvent::ContestStarted, {});
}

void EventTableListener::OnTaskAlreadySolved(const std::string& taskId) {
    OnTableEvent(ClientEvent::TaskAlreadySolved, {.taskId = taskId});
}

// The row says only that a list came; the list itself is not passed on. A derived class that needs
// it overrides this callback, and must call this version too if the row is still to be raised.
void EventTableListener::OnTaskList(const TaskList&) {
    OnTableEvent(ClientEvent::TaskListReceived, {});
}

void EventTableListener::OnCompilerList(const CompilerList&) {
    OnTableEvent(ClientEvent::CompilerListReceived, {});
}

void EventTableListener::OnContestFinished() {
    OnTableEvent(ClientEvent::ContestFinished, {});
}

void EventTableListener::OnAccessDenied() {
    OnTableEvent(ClientEvent::AccessDenied, {});
}

void EventTableListener::OnChannelMismatch() {
    OnTableEvent(ClientEvent::ChannelMismatch, {});
}

void EventTableListener::OnDisqualified() {
    OnTableEvent(ClientEvent::Disqualified, {});
}

void EventTableListener::OnContentLengthMissing() {
    OnTableEvent(ClientEvent::ContentLengthMissing, {});
}

void EventTableListener::OnUnknownError(const std::string& message) {
    OnTableEvent(ClientEvent::UnknownError, {.message = message});
}

void EventTableListener::OnWrongCodeWord() {
    OnTableEvent(ClientEvent::WrongCodeWord, {});
}

void EventTableListener::OnContestNotStarted() {
    OnTableEvent(ClientEvent::ContestNotStarted, {});
}

void EventTableListener::OnServerError(const std::string& message) {
    OnTableEvent(ClientEvent::ServerError, {.message = message});
}

void EventTableListener::OnVersionNotSupported() {
    OnTableEvent(ClientEvent::VersionNotSupported, {});
}

// Passes the length on as text, because the row's message quotes it and depends on its sign.
void EventTableListener::OnReplyRefused(const std::string& contentLength) {
    OnTableEvent(ClientEvent::ReplyRefused, {.contentLength = contentLength});
}

}  // namespace kelvara
