#include "res/EventTexts.h"

#include <array>

#include "res/Cp1251.h"

namespace kelvara {
namespace {

struct FixedText {
    FixedEvent event;
    const char* utf8;
    bool endsConnection;
};

// In "oлимпиада еще не началась" the first letter is the Latin small o, as the
// server's contestants have always seen it.
constexpr FixedText kFixedTexts[] = {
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
    {FixedEvent::ContestNotStarted, "Выполнение запроса невозможно: oлимпиада еще не началась",
     false},
    {FixedEvent::VersionNotSupported, "Версия протокола не поддерживается", true},
};

constexpr std::size_t kFixedCount = sizeof kFixedTexts / sizeof kFixedTexts[0];

const std::array<std::string, kFixedCount>& ConvertedTexts() {
    static const std::array<std::string, kFixedCount> texts = [] {
        std::array<std::string, kFixedCount> converted;
        for (const FixedText& row : kFixedTexts) {
            converted[static_cast<std::size_t>(row.event)] = Utf8ToCp1251(row.utf8);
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
constexpr std::int32_t kLastResult = 6;

}  // namespace

const std::string& EventText(FixedEvent event) {
    return ConvertedTexts()[static_cast<std::size_t>(event)];
}

bool EndsConnection(FixedEvent event) {
    for (const FixedText& row : kFixedTexts) {
        if (row.event == event) return row.endsConnection;
    }
    return false;
}

std::string TaskAlreadySolvedText(const std::string& taskId) {
    return ToCp("Задача ") + taskId + ToCp(" решена ранее");
}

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

std::string TestResultText(const std::string& taskId, std::int32_t result,
                           const std::string& testNumber) {
    std::string text = ToCp("Программа: ") + taskId + "\n";
    text += ToCp("Результат: ") + ResultName(result);
    if (result >= kFirstResultWithTest && result <= kLastResult) {
        text += ToCp(" на тесте ") + testNumber;
    }
    text += "\n";
    return text;
}

const std::string& TestResultCaption() {
    static const std::string caption = ToCp("Результат тестирования");
    return caption;
}

std::string TestResultLogLine(const std::string& text) {
    return TestResultCaption() + ": " + text;
}

}  // namespace kelvara
