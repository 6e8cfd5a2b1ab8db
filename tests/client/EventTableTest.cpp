/*
 * Checks the tables that turn a client event into what the contestant reads and what the client
 * does next. Each test runs over rows of event, details and expected text, and compares
 * DescribeEvent with them along with the questions asked of the event alone: whether it ends the
 * connection, whether to connect again, how it is presented and which reply code it belongs to.
 * Expected texts are UTF-8, while words from the server go in as Windows-1251 bytes, so the
 * conversion is tested on the way. No connection is needed.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "client/EventTable.h"

namespace kelvara {
namespace {

// `utf8` is expected both as the text and as the log line; these events take no details and have
// no caption.
struct FixedTextCase {
    ClientEvent event;
    const char* utf8;
    bool endsConnection;
};

// Every text the contestant sees for a fixed event, and whether the connection ends.
const FixedTextCase kFixedTextCases[] = {
    {ClientEvent::ConnectionLost, "Соединение с сервером потеряно", true},
    {ClientEvent::WaitForStart, "Ждите начала олимпиады!", false},
    {ClientEvent::SolutionQueued, "Программа поставлена в очередь на проверку!", false},
    {ClientEvent::ConnectionClosed, "Соединение с сервером закрыто!", false},
    {ClientEvent::ContestStarted, "Олимпиада началась", false},
    {ClientEvent::TaskListReceived, "Список задач получен", false},
    {ClientEvent::CompilerListReceived, "Список компиляторов получен", false},
    {ClientEvent::ContestFinished, "Олимпиада закончилась", true},
    {ClientEvent::AccessDenied, "Команда не выполнена из-за отсутствия прав доступа", false},
    {ClientEvent::ChannelMismatch, "Ошибка приложения: несоответствие каналу связи", true},
    {ClientEvent::Disqualified, "Вы дисквалифицированы", true},
    {ClientEvent::ContentLengthMissing, "Ошибка приложения: отсутствует заголовок Content-Length",
     false},
    {ClientEvent::WrongCodeWord, "Неверное кодовое слово", true},
    // The second word begins with the Latin "o".
    {ClientEvent::ContestNotStarted, "Выполнение запроса невозможно: oлимпиада еще не началась",
     false},
    {ClientEvent::VersionNotSupported, "Версия протокола не поддерживается", true},
};

// Compares whole strings, so a changed space or letter in a message fails. The two list events are
// the exceptions in presentation: they go to the log without a box.
TEST(EventTexts, EveryFixedTextByteForByteAndWhetherItEndsTheConnection) {
    for (const auto& c : kFixedTextCases) {
        SCOPED_TRACE(c.utf8);
        const std::string expected = c.utf8;
        EXPECT_EQ(EventText(c.event), expected);
        const ShownEvent shown = DescribeEvent(c.event);
        EXPECT_EQ(shown.text, expected);
        EXPECT_EQ(shown.logLine, expected);
        EXPECT_EQ(shown.caption, "");
        EXPECT_EQ(EndsConnection(c.event), c.endsConnection);
        const bool listReceived = c.event == ClientEvent::TaskListReceived ||
                                  c.event == ClientEvent::CompilerListReceived;
        EXPECT_EQ(PresentationOf(c.event),
                  listReceived ? Presentation::LogLineOnly : Presentation::BoxAndLogLine);
    }
    // Spells out the bytes because Latin and Cyrillic "o" look alike: if both tables were retyped
    // with the Cyrillic letter, the comparison above would still pass. The pattern is an ASCII "o"
    // followed by the UTF-8 for "лим".
    EXPECT_NE(EventText(ClientEvent::ContestNotStarted).find(": o\xD0\xBB\xD0\xB8\xD0\xBC"),
              std::string::npos);
}

// The ends of a connection, and which of them a client mends by connecting again: those
// the contestant did not ask for and the contest did not decide.
TEST(EventTexts, WhichEndsAClientMayMendByConnectingAgain) {
    // The two flags are separate because an end does not imply a reconnect: a refused reply has
    // both, a wrong code word only the first. No row reconnects without having ended.
    struct Case {
        ClientEvent event;
        bool ends;
        bool reconnects;
    };
    const Case cases[] = {
        {ClientEvent::ConnectionLost, true, true},
        {ClientEvent::ReplyRefused, true, true},
        {ClientEvent::WrongCodeWord, true, false},
        {ClientEvent::Disqualified, true, false},
        {ClientEvent::ContestFinished, true, false},
        {ClientEvent::ChannelMismatch, true, false},
        {ClientEvent::VersionNotSupported, true, false},
        {ClientEvent::ConnectionClosed, false, false},
        {ClientEvent::ServerError, false, false},
        {ClientEvent::TestResult, false, false},
    };
    for (const Case& c : cases) {
        // The enumerator is traced as its number, since these rows carry no text to identify them.
        SCOPED_TRACE(static_cast<int>(c.event));
        EXPECT_EQ(EndsConnection(c.event), c.ends);
        EXPECT_EQ(ReconnectsAfter(c.event), c.reconnects);
    }
}

// The events whose text carries what the server sent: text, log line, caption, end.
TEST(EventTexts, TextsWithTheServersWords) {
    struct Case {
        ClientEvent event;
        // Rows set only the fields their event's text uses; designated initializers leave the
        // others at their defaults.
        EventDetails details;
        const char* text;
        bool ends;
    };
    // Far longer than any real id, to show that the text grows with it and is not cut to a fixed
    // size.
    const std::string longId(600, '7');
    const Case cases[] = {
        {ClientEvent::ServerError, {.message = ""}, "Ошибка сервера: ", false},
        {ClientEvent::ServerError, {.message = "disk"}, "Ошибка сервера: disk", false},
        // The server's words are Windows-1251, shown as UTF-8; 0x98 is U+0098.
        {ClientEvent::ServerError,
         {.message = "\xE4\xE8\xF1\xEA\x98"},
         "Ошибка сервера: диск\u0098",
         false},
        {ClientEvent::UnknownError, {.message = ""}, "Unknown error", false},
        {ClientEvent::UnknownError, {.message = "x"}, "x", false},
        {ClientEvent::TaskAlreadySolved, {.taskId = "3"}, "Задача 3 решена ранее", false},
        {ClientEvent::TaskAlreadySolved, {.taskId = "\xC0"}, "Задача А решена ранее", false},
        {ClientEvent::ReplyRefused,
         {.contentLength = "99999999"},
         "The server sent a reply larger than 16777216 bytes; the connection was closed",
         true},
        {ClientEvent::ReplyRefused,
         {.contentLength = "-5"},
         "The server sent a reply with an impossible length (-5); the connection was closed",
         true},
    };
    // The caption stays empty and the log line equals the text even when the server's words are
    // part of it. An empty message keeps the prefix for ServerError, but gives UnknownError a text
    // of its own.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ShownEvent shown = DescribeEvent(c.event, c.details);
        EXPECT_EQ(shown.text, c.text);
        EXPECT_EQ(shown.logLine, shown.text);
        EXPECT_EQ(shown.caption, "");
        EXPECT_EQ(EndsConnection(c.event), c.ends);
        EXPECT_EQ(PresentationOf(c.event), Presentation::BoxAndLogLine);
    }
    EXPECT_EQ(TaskAlreadySolvedText(longId), "Задача " + longId + " решена ранее");
}

// Covers how the result field is read as a number: leading blanks and a plus sign are accepted and
// anything after the digits is ignored, so " +6x" counts as 6, and an empty field counts as 0,
// which is OK. The test number appears for results 2, 4 and 6 but not for 0, 1 or an unknown one,
// and an empty number leaves the space before it in place.
TEST(EventTexts, VerdictMessages) {
    struct Case {
        const char* result;  // as the server wrote it
        const char* testNumber;
        const char* secondLine;
    };
    const Case cases[] = {
        {"0", "12", "Результат: OK\n"},
        {"1", "3", "Результат: Comppilation error\n"},
        {"2", "5", "Результат: Time limit exceeded на тесте 5\n"},
        {"4", "", "Результат: Runtime error на тесте \n"},
        {"6", "12", "Результат: Wrong answer на тесте 12\n"},
        {" +6x", "1", "Результат: Wrong answer на тесте 1\n"},
        {"", "1", "Результат: OK\n"},
        {"7", "1", "Результат: Unknown result 7\n"},
        {"-1", "1", "Результат: Unknown result -1\n"},
        // Beyond 32 bits: the number the server sent, not a clipped one.
        {"99999999999", "1", "Результат: Unknown result 99999999999\n"},
        {"-2147483649", "1", "Результат: Unknown result -2147483649\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        EXPECT_EQ(TestResultText("7", Verdict(c.result, c.testNumber)),
                  std::string("Программа: 7\n") + c.secondLine);
    }
    // A verdict is the event here with a caption, and its log line is that caption, a colon and
    // the text, so the log line differs from the text.
    const ShownEvent shown =
        DescribeEvent(ClientEvent::TestResult, {.taskId = "7", .verdict = Verdict("0", "")});
    EXPECT_EQ(shown.text, "Программа: 7\nРезультат: OK\n");
    EXPECT_EQ(shown.logLine, "Результат тестирования: Программа: 7\nРезультат: OK\n");
    EXPECT_EQ(shown.caption, "Результат тестирования");
    EXPECT_FALSE(EndsConnection(ClientEvent::TestResult));
    // Asked directly, without a verdict around it, a number outside the known results is named in
    // the same words.
    EXPECT_EQ(ResultName(9), "Unknown result 9");
}

// The events the window does not show: no box, no line, the connection goes on; the
// terminal client prints their text. Each row names the reply it comes from.
TEST(EventTexts, SilentEventsAndTheRepliesEachRowComesFrom) {
    struct Case {
        ClientEvent event;
        EventDetails details;
        const char* text;
        // Empty for UnhandledReply, which stands for whatever reply has no event of its own; 299
        // is just one example.
        std::optional<ReplyCode> code;
    };
    const Case cases[] = {
        {ClientEvent::LoggedIn, {}, "Logged in", ReplyCode::LoggedIn},
        {ClientEvent::RatingPart,
         {.from = "12:00"},
         "Rating part from 12:00",
         ReplyCode::RatingPart},
        {ClientEvent::Rating,
         {.host = "h", .port = "80", .db = "\xE1"},
         "Rating at h:80/б",
         ReplyCode::Rating},
        {ClientEvent::ServerAddress,
         {.host = "box", .serverName = "main"},
         "Server main at box",
         ReplyCode::ServerAddress},
        {ClientEvent::Reply407, {}, "Reply 407", ReplyCode::Reply407},
        {ClientEvent::Reply408, {}, "Reply 408", ReplyCode::Reply408},
        {ClientEvent::UnhandledReply,
         {.reply = "299 Odd", .replyProblem = " (no usable Content-Length)"},
         "unexpected reply 299 Odd (no usable Content-Length)",
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Silence concerns the window only. The text is still checked below, and the raw 0xE1 in
        // the Rating row has to come out as the letter "б".
        EXPECT_EQ(PresentationOf(c.event), Presentation::Silent);
        EXPECT_FALSE(EndsConnection(c.event));
        EXPECT_FALSE(NotifiesDesktop(c.event));
        EXPECT_EQ(DescribeEvent(c.event, c.details).text, c.text);
        EXPECT_EQ(ReplyCodeOf(c.event), c.code);
    }
    // A reply code does not make an event silent, as the verdict shows. The last two have none:
    // they tell of a broken connection and a refused reply, whatever code that reply carried.
    EXPECT_EQ(ReplyCodeOf(ClientEvent::TestResult), ReplyCode::Verdict);
    EXPECT_EQ(ReplyCodeOf(ClientEvent::ConnectionLost), std::nullopt);
    EXPECT_EQ(ReplyCodeOf(ClientEvent::ReplyRefused), std::nullopt);
}

}  // namespace
}  // namespace kelvara
