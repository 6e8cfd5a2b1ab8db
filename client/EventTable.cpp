/*
 * Turns each client event into what a front end shows and how the session reacts, from one
 * constant table with a row per event. The small query functions fetch their row by the event's
 * number and return one column of it. DescribeEvent combines a row with the event's details into
 * text, caption and log line, taking either the row's fixed text or the result of its builder
 * function. Builders convert the server's CP1251 strings to UTF-8, the encoding of all text that
 * leaves here. The only state is constant once built, so no call depends on an earlier one.
 */
#include "client/EventTable.h"

#include <array>

#include "protocol/Cp1251.h"
#include "protocol/MessageParser.h"
#include "protocol/ParserText.h"

namespace kelvara {
namespace {

using TextOf = std::string (*)(const EventDetails&);

// The rows are initialised by position and several neighbouring fields are bools, so swapping two
// fields here would still compile while changing what every row means. Each row fills exactly one
// of `utf8` and `text`.
struct EventRow {
    ClientEvent event;
    std::optional<ReplyCode> code;  // none for the events that come from no one reply
    // A Silent row still carries a text, so DescribeEvent yields a log line for it too.
    Presentation shown;
    bool endsConnection;
    // True for ConnectionLost and ReplyRefused alone. ContestFinished, ChannelMismatch,
    // Disqualified, WrongCodeWord and VersionNotSupported end the connection with this false.
    bool reconnects;   // of the ending ones: the end was not the contestant's nor the contest's
    const char* utf8;  // the fixed text; null when `text` builds it from the details
    TextOf text;
    bool verdict;   // its own caption, which also leads its log line
    bool desktop;   // worth a desktop notification: the window may be behind others
    bool solution;  // an answer to a solution sent, which the history keeps
};

// This and the builders below share the TextOf signature so that the table can hold them as plain
// function pointers. They must be declared before kRows, and each reads just the details its own
// event fills in.
std::string AlreadySolved(const EventDetails& d) {
    return TaskAlreadySolvedText(d.taskId);
}
std::string Unknown(const EventDetails& d) {
    return UnknownErrorText(d.message);
}
std::string ServerFault(const EventDetails& d) {
    return ServerErrorText(d.message);
}
std::string VerdictShown(const EventDetails& d) {
    return TestResultText(d.taskId, d.verdict);
}
// The terminal client's lines for the events that the window does not show.
std::string RatingPartShown(const EventDetails& d) {
    return "Rating part from " + Cp1251ToUtf8(d.from);
}
std::string RatingShown(const EventDetails& d) {
    return "Rating at " + Cp1251ToUtf8(d.host + ":" + d.port + "/" + d.db);
}
std::string ServerAddressShown(const EventDetails& d) {
    return "Server " + Cp1251ToUtf8(d.serverName) + " at " + Cp1251ToUtf8(d.host);
}
// `replyProblem` is joined on unconverted and with no separator added, unlike the reply itself,
// which is the server's bytes.
std::string UnhandledShown(const EventDetails& d) {
    return "unexpected reply " + Cp1251ToUtf8(d.reply) + d.replyProblem;
}

// A header block without an end, a length that does not fit the parser's limit, or
// one below zero: in each case the replies behind it cannot be found.
std::string Refused(const EventDetails& d) {
    // Tested first because in this case the length plays no part: the refusal came from the header
    // block, before any body.
    if (d.headerBlockRefused) {
        return "The server sent a reply whose header lines did not end (over " +
               std::to_string(MessageParser::kMaxHeaderBlockBytes) + " bytes or " +
               std::to_string(MessageParser::kMaxHeaderLinesPerCall) +
               " lines); it does not speak this program's protocol, and the connection was "
               "closed";
    }
    // A length of "-5" is below zero and is quoted back as the server wrote it. Any other refused
    // length falls through to the size message, which names the limit and not the length received.
    if (ReadLeadingInt64(d.contentLength) < 0) {
        return "The server sent a reply with an impossible length (" +
               Cp1251ToUtf8(d.contentLength) + "); the connection was closed";
    }
    return "The server sent a reply larger than " + std::to_string(MessageParser::kMaxBodyLength) +
           " bytes; the connection was closed";
}

constexpr Presentation kBox = Presentation::BoxAndLogLine;
constexpr Presentation kLine = Presentation::LogLineOnly;
constexpr Presentation kSilent = Presentation::Silent;

// In "oлимпиада еще не началась" the first letter is the Latin small o, as the
// server's contestants have always seen it. Rows are in the enum's order.
constexpr EventRow kRows[] = {
    {ClientEvent::ConnectionLost, std::nullopt, kBox, true, true, "Соединение с сервером потеряно",
     nullptr, false, false, false},
    {ClientEvent::WaitForStart, ReplyCode::WaitForStart, kBox, false, false,
     "Ждите начала олимпиады!", nullptr, false, false, false},
    {ClientEvent::SolutionQueued, ReplyCode::SolutionQueued, kBox, false, false,
     "Программа поставлена в очередь на проверку!", nullptr, false, false, true},
    {ClientEvent::LoggedIn, ReplyCode::LoggedIn, kSilent, false, false, "Logged in", nullptr, false,
     false, false},
    {ClientEvent::ConnectionClosed, ReplyCode::Goodbye, kBox, false, false,
     "Соединение с сервером закрыто!", nullptr, false, false, false},
    {ClientEvent::TestResult, ReplyCode::Verdict, kBox, false, false, nullptr, VerdictShown, true,
     true, true},
    {ClientEvent::RatingPart, ReplyCode::RatingPart, kSilent, false, false, nullptr,
     RatingPartShown, false, false, false},
    {ClientEvent::ContestStarted, ReplyCode::ContestStarted, kBox, false, false,
     "Олимпиада началась", nullptr, false, true, false},
    {ClientEvent::TaskAlreadySolved, ReplyCode::AlreadySolved, kBox, false, false, nullptr,
     AlreadySolved, false, false, true},
    {ClientEvent::TaskListReceived, ReplyCode::TaskList, kLine, false, false,
     "Список задач получен", nullptr, false, false, false},
    {ClientEvent::CompilerListReceived, ReplyCode::CompilerList, kLine, false, false,
     "Список компиляторов получен", nullptr, false, false, false},
    {ClientEvent::Rating, ReplyCode::Rating, kSilent, false, false, nullptr, RatingShown, false,
     false, false},
    {ClientEvent::ContestFinished, ReplyCode::ContestFinished, kBox, true, false,
     "Олимпиада закончилась", nullptr, false, true, false},
    {ClientEvent::ServerAddress, ReplyCode::ServerAddress, kSilent, false, false, nullptr,
     ServerAddressShown, false, false, false},
    {ClientEvent::AccessDenied, ReplyCode::AccessDenied, kBox, false, false,
     "Команда не выполнена из-за отсутствия прав доступа", nullptr, false, false, false},
    {ClientEvent::ChannelMismatch, ReplyCode::ChannelMismatch, kBox, true, false,
     "Ошибка приложения: несоответствие каналу связи", nullptr, false, false, false},
    {ClientEvent::Disqualified, ReplyCode::Disqualified, kBox, true, false, "Вы дисквалифицированы",
     nullptr, false, false, false},
    {ClientEvent::ContentLengthMissing, ReplyCode::ContentLengthMissing, kBox, false, false,
     "Ошибка приложения: отсутствует заголовок Content-Length", nullptr, false, false, false},
    {ClientEvent::UnknownError, ReplyCode::UnknownError, kBox, false, false, nullptr, Unknown,
     false, false, false},
    {ClientEvent::WrongCodeWord, ReplyCode::WrongCodeWord, kBox, true, false,
     "Неверное кодовое слово", nullptr, false, false, false},
    {ClientEvent::Reply407, ReplyCode::Reply407, kSilent, false, false, "Reply 407", nullptr, false,
     false, false},
    {ClientEvent::Reply408, ReplyCode::Reply408, kSilent, false, false, "Reply 408", nullptr, false,
     false, false},
    {ClientEvent::ContestNotStarted, ReplyCode::ContestNotStarted, kBox, false, false,
     "Выполнение запроса невозможно: oлимпиада еще не началась", nullptr, false, false, false},
    {ClientEvent::ServerError, ReplyCode::ServerError, kBox, false, false, nullptr, ServerFault,
     false, false, false},
    {ClientEvent::VersionNotSupported, ReplyCode::VersionNotSupported, kBox, true, false,
     "Версия протокола не поддерживается", nullptr, false, false, false},
    {ClientEvent::ReplyRefused, std::nullopt, kBox, true, true, nullptr, Refused, false, false,
     false},
    {ClientEvent::UnhandledReply, std::nullopt, kSilent, false, false, nullptr, UnhandledShown,
     false, false, false},
};

constexpr std::size_t kRowCount = sizeof kRows / sizeof kRows[0];

// Row i must hold the event whose value is i, since RowOf uses the event as an index. Being
// constexpr, the check runs at compile time: two swapped rows, or one inserted out of place, stop
// the build instead of showing the wrong text.
constexpr bool RowsInOrder() {
    for (std::size_t i = 0; i < kRowCount; ++i) {
        if (static_cast<std::size_t>(kRows[i].event) != i) return false;
    }
    return true;
}
static_assert(RowsInOrder(), "one row per event, in the enum's order");

// Direct indexing with no search and no bounds check, so every enumerator needs a row, including
// one added at the end of the enum.
const EventRow& RowOf(ClientEvent event) {
    return kRows[static_cast<std::size_t>(event)];
}

}  // namespace

Presentation PresentationOf(ClientEvent event) {
    return RowOf(event).shown;
}

bool EndsConnection(ClientEvent event) {
    return RowOf(event).endsConnection;
}

bool ReconnectsAfter(ClientEvent event) {
    return RowOf(event).reconnects;
}

// Decided here and not by a table column. ContestFinished and ContestNotStarted give false,
// although they also tell something about the contest's state.
bool IsPhaseReply(ClientEvent event) {
    return event == ClientEvent::WaitForStart || event == ClientEvent::ContestStarted;
}

bool NotifiesDesktop(ClientEvent event) {
    return RowOf(event).desktop;
}

// Empty for ConnectionLost, ReplyRefused and UnhandledReply, so a caller must check before using
// the value.
std::optional<ReplyCode> ReplyCodeOf(ClientEvent event) {
    return RowOf(event).code;
}

// True for SolutionQueued, TestResult and TaskAlreadySolved. A new reply that answers a solution
// needs this column set to count as one.
bool AnswersSolution(ClientEvent event) {
    return RowOf(event).solution;
}

const std::string& EventText(ClientEvent event) {
    // Built once, on the first call; C++ makes that initialisation thread-safe, and the returned
    // references stay valid until the program exits.
    static const std::array<std::string, kRowCount> texts = [] {
        std::array<std::string, kRowCount> fixed;
        for (const EventRow& row : kRows) {
            // Events whose text is built from details keep an empty string here, so EventText
            // alone gives nothing for TestResult, for example; DescribeEvent gives the full text.
            if (row.utf8 != nullptr) fixed[static_cast<std::size_t>(row.event)] = row.utf8;
        }
        return fixed;
    }();
    return texts[static_cast<std::size_t>(event)];
}

ShownEvent DescribeEvent(ClientEvent event, const EventDetails& details) {
    const EventRow& row = RowOf(event);
    ShownEvent shown;
    // The builder wins when there is one. The fixed text is copied, so the caller owns the result.
    shown.text = row.text != nullptr ? row.text(details) : EventText(event);
    // Only a verdict sets a caption here; for other events it keeps its default, and the log line
    // equals the text.
    if (row.verdict) {
        shown.caption = TestResultCaption();
        shown.logLine = TestResultLogLine(shown.text);
    } else {
        shown.logLine = shown.text;
    }
    return shown;
}

// Takes the task's id as the server sent it, in CP1251. Passing text already in UTF-8 would
// convert it twice and garble any non-ASCII letters.
std::string TaskAlreadySolvedText(const std::string& taskId) {
    return "Задача " + Cp1251ToUtf8(taskId) + " решена ранее";
}

std::string UnknownErrorText(const std::string& message) {
    // An empty message gets a fallback, so the box is never blank.
    return message.empty() ? std::string("Unknown error") : Cp1251ToUtf8(message);
}

std::string ServerErrorText(const std::string& message) {
    return "Ошибка сервера: " + Cp1251ToUtf8(message);
}

std::string TestResultText(const std::string& taskId, const Verdict& verdict) {
    // The verdict's name is ASCII; the test's number is the server's text.
    std::string result = verdict.Name();
    // With task "B" and test "3" the result line ends in " на тесте 3"; a verdict that names no
    // test leaves this part out.
    if (verdict.NamesTest()) result += " на тесте " + Cp1251ToUtf8(verdict.TestNumber());
    return "Программа: " + Cp1251ToUtf8(taskId) + "\nРезультат: " + result + "\n";
}

const std::string& TestResultCaption() {
    static const std::string caption = "Результат тестирования";
    return caption;
}

// The verdict's text has line breaks of its own, so this log entry spans more than one line, with
// the caption leading the first.
std::string TestResultLogLine(const std::string& text) {
    return TestResultCaption() + ": " + text;
}

}  // namespace kelvara
