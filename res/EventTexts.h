#pragma once

#include <cstdint>
#include <string>

// What the contestant is told for each server answer, as Windows-1251 bytes: the texts
// that the main window shows in its message boxes and log, and that the terminal
// client prints (after turning them into UTF-8). Toolkit-free, so both use this table.

namespace kelvara {

enum class FixedEvent {
    ConnectionLost,        // the connection is gone
    WaitForStart,          // 100
    SolutionQueued,        // 101
    ConnectionClosed,      // 201
    ContestStarted,        // 209
    TaskListReceived,      // 211 (log line only)
    CompilerListReceived,  // 212 (log line only)
    ContestFinished,       // 214
    AccessDenied,          // 400
    ChannelMismatch,       // 401
    Disqualified,          // 402
    ContentLengthMissing,  // 403
    WrongCodeWord,         // 405
    ContestNotStarted,     // 409
    VersionNotSupported,   // 502
};

// The text of an event whose wording never changes.
const std::string& EventText(FixedEvent event);
// The six events after which the connection ends (lost, 214, 401, 402, 405, 502).
bool EndsConnection(FixedEvent event);

// "Задача <taskId> решена ранее", the whole id however long.
std::string TaskAlreadySolvedText(const std::string& taskId);
// The server's message, or "Unknown error" when it is empty.
std::string UnknownErrorText(const std::string& message);
// "Ошибка сервера: " and the server's message.
std::string ServerErrorText(const std::string& message);

// The verdict names for results 0 to 6 ("OK", "Comppilation error", ...); for any other
// result "Unknown result N".
std::string ResultName(std::int32_t result);
// Two lines, each ended by a line feed: "Программа: <taskId>" and "Результат: <name>",
// the latter with " на тесте <testNumber>" for results 2 to 6.
std::string TestResultText(const std::string& taskId, std::int32_t result,
                           const std::string& testNumber);
// "Результат тестирования": the caption of the verdict's message box.
const std::string& TestResultCaption();
// The log line of a verdict: the caption, ": ", then the text.
std::string TestResultLogLine(const std::string& text);

}  // namespace kelvara
