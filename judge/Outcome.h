#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kelvara::judge {

// What judging a solution came to. The numbers are those of docs/protocol.md's verdicts,
// so that a server can send them as they are.
enum class Outcome : std::int32_t {
    Ok = 0,
    CompilationError = 1,
    TimeLimit = 2,
    SecurityViolation = 3,
    RuntimeError = 4,
    PresentationError = 5,
    WrongAnswer = 6,
};

// One test's run, as the contestant's own tests show it.
struct TestRun {
    int number = 0;  // 1-based
    Outcome outcome = Outcome::Ok;
    std::chrono::milliseconds cpu{0};  // user plus system
    std::int64_t peakMemoryBytes = 0;
    std::string reason;  // one line for a failed test; empty when it passed
    // False for a test without an answer: the program ran within its limits and its
    // output is only shown.
    bool checked = true;
    // Kept when the request asks (JudgeRequest::keepOutput), at most
    // SolutionJudge::kMaxKeptOutput bytes each.
    std::string output;
    std::string errors;
    // Where the output first differs from the answer (byte offsets), for a wrong answer
    // or a presentation error found by the default validator.
    std::size_t outputOffset = 0;
    std::size_t answerOffset = 0;
};

// A whole judgement. `failedTest` is the first failing test (1-based), 0 for OK and a
// compilation error. `reason` is one short line of why, never a test's data.
struct Judgement {
    Outcome outcome = Outcome::Ok;
    int failedTest = 0;
    std::string reason;
    // Judging could not be done (a broken validator, a sandbox that cannot start, a
    // cancel): `outcome` means nothing and `reason` says why, for the operator.
    bool failed = false;
    bool cancelled = false;
    // The compiler's messages for a compilation error (bounded), for the contestant.
    std::string compilerOutput;
};

}  // namespace kelvara::judge
