#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "judge/Outcome.h"
#include "judge/ProblemPackage.h"

namespace kelvara {

// The bounds of a contestant's own run, which the contestant may change.
struct LocalTestLimits {
    static constexpr double kDefaultTimeLimitSeconds = 2;
    static constexpr long long kDefaultMemoryMiB = 1024;
    // The largest memory limit asked for: beyond it a number is a slip of the keyboard.
    static constexpr long long kMaxMemoryMiB = 64 * 1024;
    // The output a test may write, as the demo server's packages allow.
    static constexpr long long kOutputMiB = 8;
    double timeLimitSeconds = kDefaultTimeLimitSeconds;
    long long memoryMiB = kDefaultMemoryMiB;
};

// One run of a solution on its own tests, with the judge's sandbox, limits and comparison.
struct LocalTestRequest {
    std::string source;        // the bytes the server would be sent
    std::string languageKind;  // of the judge's language table
    std::vector<judge::TestCase> tests;
    LocalTestLimits limits;
    // How output is compared (problem.yaml's validator_flags); the defaults, as a
    // package without flags has them, unless the contestant says otherwise.
    judge::ValidatorFlags flags;
    // The contestant's folders the solution must not read (its own and its tests').
    std::vector<std::string> guardedFolders;
};

// What a run came to.
struct LocalTestSummary {
    judge::Judgement judgement;  // a compilation error, a cancel, or a run that failed
    int tests = 0;
    int passed = 0;     // checked and OK, or run without an answer
    int unchecked = 0;  // of those passed: run without an answer, only shown
    // Set when nothing could run: the reason, in plain words (no compiler, no sandbox,
    // no tests).
    std::string setUpError;
    bool AllPassed() const {
        return setUpError.empty() && !judgement.cancelled && !judgement.failed && passed == tests &&
               tests > 0;
    }
};

// Where a failed test's output first differs from its answer, as a reader finds it.
struct TextPlace {
    int line = 1;      // from 1
    int column = 1;    // from 1, in bytes
    std::string text;  // that whole line, without its line break
};
struct Difference {
    TextPlace output;
    TextPlace answer;
};
// The place of byte `offset` in `text`.
TextPlace PlaceOf(const std::string& text, std::size_t offset);
// The first difference of `run` (a wrong answer or a presentation error) from `answer`.
Difference FirstDifference(const judge::TestRun& run, const std::string& answer);

// "OK", "Wrong answer", ... for a test's outcome; "Output only" for a test without an
// answer that ran.
const char* OutcomeText(const judge::TestRun& run);
const char* OutcomeText(judge::Outcome outcome);
// "3 of 4 tests passed", "Compilation error" (with why, when the compiler's lines do not
// say it), "Cancelled", or the set-up error.
std::string SummaryText(const LocalTestSummary& summary);

// A new folder of the caller's own below the system's temporary folder ($TMPDIR, else
// /tmp), for RunLocalTests; empty with `error` set when it cannot be made.
std::string MakeLocalWorkFolder(std::string& error);

// Compiles and runs `request` in `workFolder` (which must exist and be the caller's),
// after checking that it can run on this machine (else the summary's set-up error says
// why in plain words, with the Debian package that brings a missing compiler), test by
// test, each test's result to `onTest` as soon as it is known; `cancel` (may be
// null) ends it within the sandbox's watch interval. Blocks; thread-safe.
LocalTestSummary RunLocalTests(const LocalTestRequest& request, const std::string& workFolder,
                               const std::atomic<bool>* cancel,
                               const std::function<void(const judge::TestRun&)>& onTest);

}  // namespace kelvara
