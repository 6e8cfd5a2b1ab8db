#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// How each event of the engine is shown to the contestant, as Windows-1251 bytes: the
// one table of what the main window puts in its message boxes and log, which events end
// the connection, and what the terminal client prints (after turning the texts into
// UTF-8). Toolkit-free, so both use this table.

namespace kelvara {

// The events that show something or end the connection; the engine's other events
// (200, 208, 213, 220, 407, 408, replies without a row) show nothing.
enum class ClientEvent {
    ConnectionLost,        // the connection is gone
    WaitForStart,          // 100
    SolutionQueued,        // 101
    ConnectionClosed,      // 201
    TestResult,            // 202
    ContestStarted,        // 209
    TaskAlreadySolved,     // 210
    TaskListReceived,      // 211
    CompilerListReceived,  // 212
    ContestFinished,       // 214
    AccessDenied,          // 400
    ChannelMismatch,       // 401
    Disqualified,          // 402
    ContentLengthMissing,  // 403
    UnknownError,          // 404
    WrongCodeWord,         // 405
    ContestNotStarted,     // 409
    ServerError,           // 500
    VersionNotSupported,   // 502
    ReplyRefused,          // a reply whose Content-Length the parser refused
};

enum class Presentation {
    BoxAndLogLine,  // a message box, then the same text as a log line
    LogLineOnly,    // a log line and no box
};

// What an event carried that its text shows; each event reads only its own fields.
// Every field has an initializer, so that a designated initializer may name only its own.
struct EventDetails {
    std::string taskId{};         // 101, 202, 210
    std::string result{};         // 202: the "Result" value as the server wrote it
    std::string testNumber{};     // 202
    std::string message{};        // 202, 404, 500
    std::string contentLength{};  // the refused reply's value, as sent
};

// One event as the contestant sees it.
struct ShownEvent {
    std::string text;     // the box's text
    std::string caption;  // the box's caption; empty: the application title
    std::string logLine;  // the log window's line
};

Presentation PresentationOf(ClientEvent event);
// Lost, 214, 401, 402, 405, 502 and a refused reply.
bool EndsConnection(ClientEvent event);
// A verdict, the start and the end of the contest: told on the desktop too, where the
// window is offered as a notification.
bool NotifiesDesktop(ClientEvent event);
ShownEvent DescribeEvent(ClientEvent event, const EventDetails& details = EventDetails());
// The box text of an event, for the events whose text carries no details.
const std::string& EventText(ClientEvent event);

// "Задача <taskId> решена ранее", the whole id however long.
std::string TaskAlreadySolvedText(const std::string& taskId);
// The server's message, or "Unknown error" when it is empty.
std::string UnknownErrorText(const std::string& message);
// "Ошибка сервера: " and the server's message.
std::string ServerErrorText(const std::string& message);

// The verdict names for results 0 to 6 ("OK", "Comppilation error", ...); for any other
// result "Unknown result N".
std::string ResultName(std::int32_t result);
// The verdict named: its result's name, then for results 2 to 6 `onTest` and the test's
// number. `result` is the server's text, read as a number the way the protocol reads it;
// an unknown result is named by the number as the server wrote it, however long.
std::string VerdictText(const std::string& result, const std::string& testNumber,
                        std::string_view onTest);
// Two lines, each ended by a line feed: "Программа: <taskId>" and "Результат: <name>",
// the latter with " на тесте <testNumber>" for results 2 to 6. `result` is the server's
// text, read as a number the way the protocol reads it; an unknown result is named by
// the number as the server wrote it, however long.
std::string TestResultText(const std::string& taskId, const std::string& result,
                           const std::string& testNumber);
// "Результат тестирования": the caption of the verdict's message box.
const std::string& TestResultCaption();
// The log line of a verdict: the caption, ": ", then the text.
std::string TestResultLogLine(const std::string& text);

}  // namespace kelvara
