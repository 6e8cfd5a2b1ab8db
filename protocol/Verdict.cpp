/*
 * Interprets a judging result that is held as text. The member functions read the number through
 * Value() and pass it to the free functions, so callers with a bare number get the same answers.
 * Name() goes back to the original text when the number is not a known result.
 */
#include "protocol/Verdict.h"

#include <utility>

#include "protocol/ParserText.h"

namespace kelvara {
namespace {

// Index = result. "Comppilation" (sic) is how contestants have always seen it.
constexpr const char* kResultNames[] = {
    "OK",
    "Comppilation error",
    "Time limit exceeded",
    "Security violation",
    "Runtime error",
    "Presentation error",
    "Wrong answer",
};
// Must stay the last index of kResultNames, since IsKnownResult guards the lookup in that table
// with it.
constexpr std::int32_t kLastResult = static_cast<std::int32_t>(Verdict::Result::WrongAnswer);
constexpr std::int32_t kFirstResultWithTest = static_cast<std::int32_t>(Verdict::Result::TimeLimit);

// The number at the start of `text` as written there: its sign and digits.
std::string LeadingNumber(const std::string& text) {
    std::size_t begin = 0;
    while (begin < text.size() && IsWhiteSpace(text[begin])) ++begin;
    std::size_t end = begin;
    if (end < text.size() && (text[end] == '+' || text[end] == '-')) ++end;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    // The digits are copied, not converted, so a number of any length survives: " +99999999999x"
    // gives "+99999999999".
    return text.substr(begin, end - begin);
}

bool IsKnownResult(std::int32_t value) {
    return value >= 0 && value <= kLastResult;
}

}  // namespace

Verdict::Verdict(std::string resultText, std::string testNumber)
    : resultText(std::move(resultText)), testNumber(std::move(testNumber)) {}

std::int32_t Verdict::Value() const {
    return ReadLeadingInt(resultText);
}

bool Verdict::IsKnown() const {
    return IsKnownResult(Value());
}

bool Verdict::IsAccepted() const {
    // The qualifier is needed: inside the class the plain name finds the member, which takes no
    // argument.
    return kelvara::IsAccepted(Value());
}

bool Verdict::NamesTest() const {
    return kelvara::NamesTest(Value());
}

bool Verdict::CountsAsTry() const {
    return kelvara::CountsAsTry(Value());
}

std::string Verdict::Name() const {
    return IsKnown() ? ResultName(Value()) : "Unknown result " + LeadingNumber(resultText);
}

// With result "6", test number "12" and `onTest` " on test ", the text is "Wrong answer on test
// 12"; with result "1" it is the name alone.
std::string Verdict::Describe(std::string_view onTest) const {
    std::string text = Name();
    if (NamesTest()) {
        text += onTest;
        text += testNumber;
    }
    return text;
}

std::string ResultName(std::int32_t value) {
    if (IsKnownResult(value)) return kResultNames[value];
    return "Unknown result " + std::to_string(value);
}

bool IsAccepted(std::int32_t value) {
    return value == static_cast<std::int32_t>(Verdict::Result::Ok);
}

// Unknown values count as well: 7 and -1 both cost a try.
bool CountsAsTry(std::int32_t value) {
    return value != static_cast<std::int32_t>(Verdict::Result::Ok) &&
           value != static_cast<std::int32_t>(Verdict::Result::CompilationError);
}

bool NamesTest(std::int32_t value) {
    return value >= kFirstResultWithTest && value <= kLastResult;
}

}  // namespace kelvara
