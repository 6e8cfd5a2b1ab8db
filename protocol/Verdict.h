#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvara {

// The outcome of judging one solution, as a "202" carries it in its "Result" and
// "Test-Number" headers (docs/protocol.md, "Verdicts"). The result is kept as the server
// wrote it: a value outside the seven known ones, or one that does not fit 32 bits, is
// still named the way it was sent.
class Verdict {
  public:
    enum class Result : std::int32_t {
        Ok = 0,
        CompilationError = 1,
        TimeLimit = 2,
        SecurityViolation = 3,
        RuntimeError = 4,
        PresentationError = 5,
        WrongAnswer = 6,
    };

    Verdict() = default;
    // As received: the two header values, unread.
    Verdict(std::string resultText, std::string testNumber);

    // The result read as docs/protocol.md reads a number: its leading digits, 0 when none.
    std::int32_t Value() const;
    const std::string& ResultText() const { return resultText; }
    const std::string& TestNumber() const { return testNumber; }

    bool IsKnown() const;
    bool IsAccepted() const;
    // Results 2 to 6 fail on a test, which the verdict names.
    bool NamesTest() const;
    // A rejected solution that costs the team a try: a compilation error costs none.
    bool CountsAsTry() const;

    // "OK", "Comppilation error", ...; "Unknown result N" with N as the server wrote it.
    std::string Name() const;
    // The name, then for results 2 to 6 `onTest` and the test's number.
    std::string Describe(std::string_view onTest) const;

  private:
    std::string resultText;
    std::string testNumber;
};

// The name of result `value`; for a value outside 0 to 6, "Unknown result N".
std::string ResultName(std::int32_t value);
// Whether result `value` accepts the solution.
bool IsAccepted(std::int32_t value);
// Whether a solution with result `value` costs a try (any result but 0 and 1).
bool CountsAsTry(std::int32_t value);
// Whether result `value` fails on a named test (2 to 6).
bool NamesTest(std::int32_t value);

}  // namespace kelvara
