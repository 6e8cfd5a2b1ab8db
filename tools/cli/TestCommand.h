#pragma once

#include <iosfwd>
#include <string>

namespace kelvara::cli {

// kelvara-cli test: a solution run on its own tests, as the window's Run Tests runs it.
struct TestOptions {
    std::string source;
    std::string language;        // a kind of the judge's table; empty: by the source's extension
    std::string tests;           // the tests' folder; empty: NAME.tests beside the source
    std::string timeLimit;       // seconds, as given; empty: the default
    std::string memoryLimit;     // MiB, as given; empty: the default
    std::string validatorFlags;  // problem.yaml's words; empty: the default comparison
    bool json = false;
};

// Exit statuses: every test passed; one failed (or the source did not compile); the
// command could not run (usage, no compiler, no tests, no sandbox).
constexpr int kExitTestsPassed = 0;
constexpr int kExitTestFailed = 1;
constexpr int kExitTestsNotRun = 2;

// Runs the tests, one line per test and a summary on `out` (or one JSON document with
// `json`), what went wrong before any ran on `err`; the exit status.
int RunTestCommand(const TestOptions& options, std::ostream& out, std::ostream& err);

}  // namespace kelvara::cli
