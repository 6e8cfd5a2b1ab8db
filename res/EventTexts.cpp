/*
 * Turns a client event and its details into what the user sees: a text, a log line and, for a
 * verdict, a caption. kRows holds one row per event with its presentation, its flags and either a
 * fixed text or a function that builds one. RowOf finds a row by using the event's enum value as
 * the index, so row order matters. Literals with Cyrillic letters are written in UTF-8 and
 * converted to Windows-1251, while details are joined to them as they came.
 */
#include "res/EventTexts.h"

#include <array>

#include "protocol/MessageParser.h"
#include "protocol/ParserText.h"
#include "res/Cp1251.h"

namespace kelvara {
namespace {

using TextOf = std::string (*)(const EventDetails&);

// In each row exactly one of `utf8` and `text` is set. DescribeEvent relies on this to choose
// between the fixed and the built text.
struct EventRow {
    ClientEvent event;
    Presentation shown;
    bool endsConnection;
    const char* utf8;  // the fixed text; null when `text` builds it from the details
    TextOf text;
    bool verdict;  // its own caption, which also leads its log line
    bool desktop;  // worth a desktop notification: the window may be behind others
};

std::string AlreadySolved(const EventDetails& d) {
    return TaskAlreadySolvedText(d.taskId);
}
std::string Unknown(const EventDetails& d) {
    return UnknownErrorText(d.message);
}
std::string ServerFault(const EventDetails& d) {
    return ServerErrorText(d.message);
}
std::string Verdict(const EventDetails& d) {
    return TestResultText(d.taskId, d.result, d.testNumber);
}

// A length that does not fit the parser's limit, or one below zero; either way the
// body cannot be skipped.
std::string Refused(const EventDetails& d) {
    // "-1" is reported as an impossible length and quoted back; a length that is not negative gets
    // the message that names the limit.
    if (ReadLeadingInt64(d.contentLength) < 0) {
        return "The server sent a reply with an impossible length (" + d.contentLength +
               "); the connection was closed";
    }
    return "The server sent a reply larger than " + std::to_string(MessageParser::kMaxBodyLength) +
           " bytes; the connection was closed";
}

constexpr Presentation kBox = Presentation::BoxAndLogLine;
constexpr Presentation kLine = Presentation::LogLineOnly;

// In "oлимпиада еще не началась" the first letter is the Latin small o, as the
// server's contestants have always seen it. Rows are in the enum's order.
constexpr EventRow kRows[] = {
    {ClientEvent::ConnectionLost, kBox, true, "Соединение с сервером потеряно", nullptr, false,
     false},
    {ClientEvent::WaitForStart, kBox, false, "Ждите начала олимпиады!", nullptr, false, false},
    {ClientEvent::SolutionQueued, kBox, false, "Программа поставлена в очередь на проверку!",
     nullptr, false, false},
    {ClientEvent::ConnectionClosed, kBox, false, "Соединение с сервером закрыто!", nullptr, false,
     false},
    {ClientEvent::TestResult, kBox, false, nullptr, Verdict, true, true},
    {ClientEvent::ContestStarted, kBox, false, "Олимпиада началась", nullptr, false, true},
    {ClientEvent::TaskAlreadySolved, kBox, false, nullptr, AlreadySolved, false, false},
    {ClientEvent::TaskListReceived, kLine, false, "Список задач получен", nullptr, false, false},
    {ClientEvent::CompilerListReceived, kLine, false, "Список компиляторов получен", nullptr, false,
     false},
    {ClientEvent::ContestFinished, kBox, true, "Олимпиада закончилась", nullptr, false, true},
    {ClientEvent::AccessDenied, kBox, false, "Команда не выполнена из-за отсутствия прав доступа",
     nullptr, false, false},
    {ClientEvent::ChannelMismatch, kBox, true, "Ошибка приложения: несоответствие каналу связи",
     nullptr, false, false},
    {ClientEvent::Disqualified, kBox, true, "Вы дисквалифицированы", nullptr, false, false},
    {ClientEvent::ContentLengthMissing, kBox, false,
     "Ошибка приложения: отсутствует заголовок Content-Length", nullptr, false, false},
    {ClientEvent::UnknownError, kBox, false, nullptr, Unknown, false, false},
    {ClientEvent::WrongCodeWord, kBox, true, "Неверное кодовое слово", nullptr, false, false},
    {ClientEvent::ContestNotStarted, kBox, false,
     "Выполнение запроса невозможно: oлимпиада еще не началась", nullptr, false, false},
    {ClientEvent::ServerError, kBox, false, nullptr, ServerFault, false, false},
    {ClientEvent::VersionNotSupported, kBox, true, "Версия протокола не поддерживается", nullptr,
     false, false},
    {ClientEvent::ReplyRefused, kBox, true, nullptr, Refused, false, false},
};

constexpr std::size_t kRowCount = sizeof kRows / sizeof kRows[0];

// Evaluated while compiling: row i must hold the event whose value is i. Without that, RowOf would
// return another event's text and flags.
constexpr bool RowsInOrder() {
    for (std::size_t i = 0; i < kRowCount; ++i) {
        if (static_cast<std::size_t>(kRows[i].event) != i) return false;
    }
    return true;
}
static_assert(RowsInOrder(), "one row per event, in the enum's order");

// The index is not range-checked, so `event` must be an enumerator that has a row.
const EventRow& RowOf(ClientEvent event) {
    return kRows[static_cast<std::size_t>(event)];
}

// Converts the fixed texts once, on first use, and keeps them for the rest of the run, so
// EventText can return a reference. Rows with a builder function leave an empty string at their
// index.
const std::array<std::string, kRowCount>& FixedTexts() {
    static const std::array<std::string, kRowCount> texts = [] {
        std::array<std::string, kRowCount> converted;
        for (const EventRow& row : kRows) {
            if (row.utf8 != nullptr) {
                converted[static_cast<std::size_t>(row.event)] = Utf8ToCp1251(row.utf8);
            }
        }
        return converted;
    }();
    return texts;
}

std::string ToCp(const char* utf8) {
    return Utf8ToCp1251(utf8);
}

constexpr const char* kResultNames[] = {
    "OK",                  // 0
    "Comppilation error",  // 1 (sic: the contestants know it so)
    "Time limit exceeded",
    "Security violation",
    "Runtime error",
    "Presentation error",
    "Wrong answer",
};
constexpr std::int32_t kFirstResultWithTest = 2;
// Must stay the last index of kResultNames: the range checks below use it before they read the
// table.
constexpr std::int32_t kLastResult = 6;

// The number at the start of `text` as written there: its sign and digits.
std::string LeadingNumber(const std::string& text) {
    std::size_t begin = 0;
    while (begin < text.size() && IsWhiteSpace(text[begin])) ++begin;
    std::size_t end = begin;
    // A sign is kept even when no digit follows, so "-x" gives "-" and "x" gives an empty string.
    if (end < text.size() && (text[end] == '+' || text[end] == '-')) ++end;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    return text.substr(begin, end - begin);
}

}  // namespace

Presentation PresentationOf(ClientEvent event) {
    return RowOf(event).shown;
}

bool EndsConnection(ClientEvent event) {
    return RowOf(event).endsConnection;
}

bool NotifiesDesktop(ClientEvent event) {
    return RowOf(event).desktop;
}

// Empty for events whose text is built from details, such as TestResult; DescribeEvent gives the
// text for those.
const std::string& EventText(ClientEvent event) {
    return FixedTexts()[static_cast<std::size_t>(event)];
}

ShownEvent DescribeEvent(ClientEvent event, const EventDetails& details) {
    const EventRow& row = RowOf(event);
    ShownEvent shown;
    // A builder takes precedence; the fixed text is used when the row has none.
    shown.text = row.text != nullptr ? row.text(details) : EventText(event);
    // Just the verdict row sets a caption. For other events `caption` keeps its default, and the
    // log line is the text itself.
    if (row.verdict) {
        shown.caption = TestResultCaption();
        shown.logLine = TestResultLogLine(shown.text);
    } else {
        shown.logLine = shown.text;
    }
    return shown;
}

// The id goes between two converted pieces unchanged; passing the joined text through ToCp would
// convert the id as if it were UTF-8.
std::string TaskAlreadySolvedText(const std::string& taskId) {
    return ToCp("Задача ") + taskId + ToCp(" решена ранее");
}

// The fallback is plain ASCII, which is the same in UTF-8 and Windows-1251, so it needs no
// conversion.
std::string UnknownErrorText(const std::string& message) {
    return message.empty() ? std::string("Unknown error") : message;
}

std::string ServerErrorText(const std::string& message) {
    return ToCp("Ошибка сервера: ") + message;
}

std::string ResultName(std::int32_t result) {
    if (result >= 0 && result <= kLastResult) return kResultNames[result];
    return "Unknown result " + std::to_string(result);
}

// `onTest` is supplied by the caller, so the words before the test number can be in the caller's
// language and must include their own spaces. Result "4" with test "3" gives "Runtime error",
// `onTest`, "3"; result "9x" gives "Unknown result 9", with no test.
std::string VerdictText(const std::string& result, const std::string& testNumber,
                        std::string_view onTest) {
    const std::int32_t value = ReadLeadingInt(result);
    const bool known = value >= 0 && value <= kLastResult;
    // For an unknown result the digits are taken from the text, not from `value`, so a number too
    // large for 32 bits is still shown as sent.
    std::string text = known ? ResultName(value) : "Unknown result " + LeadingNumber(result);
    if (value >= kFirstResultWithTest && value <= kLastResult) {
        text += onTest;
        text += testNumber;
    }
    return text;
}

// Builds two lines, the task and then the verdict, and both end in a line break.
std::string TestResultText(const std::string& taskId, const std::string& result,
                           const std::string& testNumber) {
    static const std::string onTest = ToCp(" на тесте ");
    return ToCp("Программа: ") + taskId + "\n" + ToCp("Результат: ") +
           VerdictText(result, testNumber, onTest) + "\n";
}

// The caption is converted on the first call, and the reference stays valid for later ones.
const std::string& TestResultCaption() {
    static const std::string caption = ToCp("Результат тестирования");
    return caption;
}

// `text` is used whole, so when it comes from TestResultText the log entry keeps its inner and
// final line breaks.
std::string TestResultLogLine(const std::string& text) {
    return TestResultCaption() + ": " + text;
}

}  // namespace kelvara
