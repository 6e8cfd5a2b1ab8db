/*
 * Checks the conversion between UTF-8 and the Windows-1251 code page and the messages built on it.
 * The event texts are produced in Windows-1251 while the expected ones are written here in UTF-8,
 * so one side is converted before comparing. The conversion tests therefore carry the rest: a
 * fault there would show up in the message tests too.
 */
#include <gtest/gtest.h>

#include <string>

#include "res/Cp1251.h"
#include "res/EventTexts.h"

namespace kelvara {
namespace {

TEST(Cp1251, ConvertsBothWaysAndMarksWhatHasNoForm) {
    EXPECT_EQ(Utf8ToCp1251("Олимпиада началась"),
              "\xCE\xEB\xE8\xEC\xEF\xE8\xE0\xE4\xE0 \xED\xE0\xF7\xE0\xEB\xE0\xF1\xFC");
    EXPECT_EQ(Utf8ToCp1251("Ёё№€"), "\xA8\xB8\xB9\x88");
    // One mark per character or bad byte: the three bytes of the first character give one "?", the
    // invalid 0xFF gives the other.
    EXPECT_EQ(Utf8ToCp1251("日\xFF"), "??");
    std::string all;
    for (int i = 0; i < 256; ++i) {
        // 0x98 has no character in this code page and could not survive the trip there and back.
        // The other 255 bytes, NUL included, must return unchanged.
        if (i != 0x98) all.push_back(static_cast<char>(i));
    }
    EXPECT_EQ(Utf8ToCp1251(Cp1251ToUtf8(all)), all);
    // The expected bytes are U+FFFD, the replacement character, in UTF-8.
    EXPECT_EQ(Cp1251ToUtf8("\x98"), "\xEF\xBF\xBD");
}

// `out` is filled beforehand to show both sides of the contract: success replaces it, even with an
// empty text, and failure leaves it alone.
TEST(Cp1251, ExactConversionRefusesWhatWouldBeMangled) {
    std::string out = "before";
    // A question mark in the input is an ordinary character and must not be mistaken for the mark
    // of a failed conversion.
    EXPECT_TRUE(Utf8ToCp1251Exact("Ёж-42 ?", out));
    EXPECT_EQ(out, "\xA8\xE6-42 ?");
    EXPECT_TRUE(Utf8ToCp1251Exact("", out));
    EXPECT_EQ(out, "");
    // Two kinds of refusal: valid characters without a form in the code page, and broken UTF-8,
    // namely a stray 0xFF and a lead byte with nothing after it.
    for (const char* refused : {"gr\xC3\xBC\xC3\x9F", "\xE6\x97\xA5", "a\xFF", "\xD0"}) {
        out = "kept";
        EXPECT_FALSE(Utf8ToCp1251Exact(refused, out)) << refused;
        EXPECT_EQ(out, "kept");
    }
}

struct FixedTextCase {
    FixedEvent event;
    const char* utf8;
    bool endsConnection;
};

// Every text the contestant sees for a fixed event, and whether the connection ends.
const FixedTextCase kFixedTextCases[] = {
    {FixedEvent::ConnectionLost, "Соединение с сервером потеряно", true},
    {FixedEvent::WaitForStart, "Ждите начала олимпиады!", false},
    {FixedEvent::SolutionQueued, "Программа поставлена в очередь на проверку!", false},
    {FixedEvent::ConnectionClosed, "Соединение с сервером закрыто!", false},
    {FixedEvent::ContestStarted, "Олимпиада началась", false},
    {FixedEvent::TaskListReceived, "Список задач получен", false},
    {FixedEvent::CompilerListReceived, "Список компиляторов получен", false},
    {FixedEvent::ContestFinished, "Олимпиада закончилась", true},
    {FixedEvent::AccessDenied, "Команда не выполнена из-за отсутствия прав доступа", false},
    {FixedEvent::ChannelMismatch, "Ошибка приложения: несоответствие каналу связи", true},
    {FixedEvent::Disqualified, "Вы дисквалифицированы", true},
    {FixedEvent::ContentLengthMissing, "Ошибка приложения: отсутствует заголовок Content-Length",
     false},
    {FixedEvent::WrongCodeWord, "Неверное кодовое слово", true},
    // The second word begins with the Latin "o".
    {FixedEvent::ContestNotStarted, "Выполнение запроса невозможно: oлимпиада еще не началась",
     false},
    {FixedEvent::VersionNotSupported, "Версия протокола не поддерживается", true},
};

TEST(EventTexts, EveryFixedTextByteForByteAndWhetherItEndsTheConnection) {
    for (const auto& c : kFixedTextCases) {
        SCOPED_TRACE(c.utf8);
        std::string expected;
        // The exact conversion makes a character that cannot be converted fail here, instead of
        // turning into "?" in the expected text.
        ASSERT_TRUE(Utf8ToCp1251Exact(c.utf8, expected));
        EXPECT_EQ(EventText(c.event), expected);
        EXPECT_EQ(EndsConnection(c.event), c.endsConnection);
    }
    // The Latin letter is the byte 0x6F, its Cyrillic twin would be 0xEE. They look alike on
    // screen, so the bytes are checked.
    EXPECT_NE(EventText(FixedEvent::ContestNotStarted).find(": o\xEB\xE8\xEC"), std::string::npos);
}

TEST(EventTexts, TextsWithTheServersWords) {
    EXPECT_EQ(Cp1251ToUtf8(ServerErrorText("")), "Ошибка сервера: ");
    EXPECT_EQ(Cp1251ToUtf8(ServerErrorText("disk")), "Ошибка сервера: disk");
    // An empty text gets a fallback here, whereas the server error above keeps its bare prefix.
    EXPECT_EQ(UnknownErrorText(""), "Unknown error");
    EXPECT_EQ(UnknownErrorText("x"), "x");
    // A 600-digit id shows that the text is not cut to a fixed length.
    const std::string longId(600, '7');
    EXPECT_EQ(Cp1251ToUtf8(TaskAlreadySolvedText(longId)), "Задача " + longId + " решена ранее");
}

// Results 0 and 1 and unknown numbers leave out the test number; the others append it, and with an
// empty number the phrase still ends in its blank.
TEST(EventTexts, VerdictMessages) {
    struct Case {
        std::int32_t result;
        const char* testNumber;
        const char* secondLine;
    };
    const Case cases[] = {
        {0, "12", "Результат: OK\n"},
        {1, "3", "Результат: Comppilation error\n"},
        {2, "5", "Результат: Time limit exceeded на тесте 5\n"},
        {4, "", "Результат: Runtime error на тесте \n"},
        {6, "12", "Результат: Wrong answer на тесте 12\n"},
        {7, "1", "Результат: Unknown result 7\n"},
        {-1, "1", "Результат: Unknown result -1\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Cp1251ToUtf8(TestResultText("7", c.result, c.testNumber)),
                  std::string("Программа: 7\n") + c.secondLine);
    }
    // The log line puts the caption and a colon before the message and keeps both line feeds of
    // the message.
    EXPECT_EQ(Cp1251ToUtf8(TestResultLogLine(TestResultText("7", 0, ""))),
              "Результат тестирования: Программа: 7\nРезультат: OK\n");
    EXPECT_EQ(Cp1251ToUtf8(TestResultCaption()), "Результат тестирования");
}

}  // namespace
}  // namespace kelvara
