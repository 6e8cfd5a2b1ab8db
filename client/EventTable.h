#pragma once

#include <optional>
#include <string>

#include "protocol/Message.h"
#include "protocol/ReplyCode.h"
#include "protocol/Verdict.h"

// The one table of the engine's events: for each, the reply it comes from, how the
// window shows it (a box and a log line, a log line, or nothing), whether it ends the
// connection (and whether connecting again may mend that), whether it is told on the
// desktop, and its text. Texts are UTF-8: the
// server's own words in the details (Windows-1251, as sent) are decoded here, once, for
// whoever shows them. ContestSession raises each event as its row; the window and the
// terminal client read the row. Toolkit-free.

namespace kelvara {

// Every event the engine raises, in the table's order.
enum class ClientEvent {
    ConnectionLost,        // the connection is gone
    WaitForStart,          // 100
    SolutionQueued,        // 101
    LoggedIn,              // 200
    ConnectionClosed,      // 201
    TestResult,            // 202
    RatingPart,            // 208
    ContestStarted,        // 209
    TaskAlreadySolved,     // 210
    TaskListReceived,      // 211
    CompilerListReceived,  // 212
    Rating,                // 213
    ContestFinished,       // 214
    ServerAddress,         // 220
    AccessDenied,          // 400
    ChannelMismatch,       // 401
    Disqualified,          // 402
    ContentLengthMissing,  // 403
    UnknownError,          // 404
    WrongCodeWord,         // 405
    Reply407,              // 407
    Reply408,              // 408
    ContestNotStarted,     // 409
    ServerError,           // 500
    VersionNotSupported,   // 502
    ReplyRefused,          // a reply whose Content-Length or header block the parser refused
    UnhandledReply,        // a reply without a row in the reply table
};

enum class Presentation {
    BoxAndLogLine,  // a message box, then the same text as a log line
    LogLineOnly,    // a log line and no box
    Silent,         // the window shows nothing; the terminal client prints its text
};

// What an event carried that its text shows; each event reads only its own fields.
// Every field has an initializer, so that a designated initializer may name only its own.
struct EventDetails {
    std::string taskId{};         // 101, 202, 210
    std::string submissionId{};   // 101, 202, 210: "Submission-Id" as sent; may be empty
    Verdict verdict{};            // 202
    std::string message{};        // 202, 404, 500
    std::string contentLength{};  // the refused reply's value, as sent
    bool headerBlockRefused{};    // ... or its header block had no end
    std::string from{};           // 208
    std::string host{};           // 213: "host:port/db" split; 220: the host's name
    std::string port{};           // 213
    std::string db{};             // 213
    std::string serverName{};     // 220
    std::string reply{};          // a reply without a row: its first line, shortened
    std::string replyProblem{};   // ... and what is wrong with it, if anything is known
};

// One event as the contestant sees it, in UTF-8.
struct ShownEvent {
    std::string text;     // the box's text
    std::string caption;  // the box's caption; empty: the application title
    std::string logLine;  // the log window's line
};

Presentation PresentationOf(ClientEvent event);
// Lost, 214, 401, 402, 405, 502 and a refused reply.
bool EndsConnection(ClientEvent event);
// Of those, the ends that a client may mend by connecting again: the connection lost and a
// reply that could not be read. Not a refused code word, a disqualification, the end of
// the contest, nor a mismatch of channel or version, which would only come again.
bool ReconnectsAfter(ClientEvent event);
// 100 and 209: the contest's phase, the server's first answer to a login.
bool IsPhaseReply(ClientEvent event);
// A verdict, the start and the end of the contest: told on the desktop too, where the
// window is offered as a notification.
bool NotifiesDesktop(ClientEvent event);
// The reply an event comes from; none for a lost connection, a refused or unknown reply.
std::optional<ReplyCode> ReplyCodeOf(ClientEvent event);
// 101, 202 and 210: the answers that belong to one solution sent.
bool AnswersSolution(ClientEvent event);
ShownEvent DescribeEvent(ClientEvent event, const EventDetails& details = EventDetails());
// The box text of an event, for the events whose text carries no details.
const std::string& EventText(ClientEvent event);

// "Задача <taskId> решена ранее", the whole id however long.
std::string TaskAlreadySolvedText(const std::string& taskId);
// The server's message, or "Unknown error" when it is empty.
std::string UnknownErrorText(const std::string& message);
// "Ошибка сервера: " and the server's message.
std::string ServerErrorText(const std::string& message);

// Two lines, each ended by a line feed: "Программа: <taskId>" and "Результат: <name>",
// the latter with " на тесте <testNumber>" for results 2 to 6. UTF-8, as every text here;
// the arguments are the server's (Windows-1251).
std::string TestResultText(const std::string& taskId, const Verdict& verdict);
// "Результат тестирования": the caption of the verdict's message box.
const std::string& TestResultCaption();
// The log line of a verdict: the caption, ": ", then the text.
std::string TestResultLogLine(const std::string& text);

}  // namespace kelvara
