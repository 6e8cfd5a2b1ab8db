#pragma once

#include <string>
#include <vector>

#include "judge/DefaultValidator.h"

namespace kelvara::judge {

// One test of a package: host paths of its input and its answer, and how its output is
// validated.
struct TestCase {
    std::string name;  // the input's path below data/, without ".in"
    std::string input;
    std::string answer;
    // The output validator's arguments for this test: problem.yaml's validator_flags,
    // then its test group's, as the package's format hands them down the folders.
    std::vector<std::string> validatorArgs;
    ValidatorFlags flags;  // validatorArgs as the default validator reads them
};

// How a package without a time limit has one found from its accepted submissions: the
// slowest one's CPU time on its slowest test, times `multiplier`, rounded up to a
// multiple of `resolution`. A time_limit_exceeded submission must then run at least
// `safetyMargin` times the limit.
struct TimeLimitRule {
    double multiplier = 5;    // legacy: time_multiplier; 2023-07: ac_to_time_limit (2)
    double safetyMargin = 2;  // legacy: time_safety_margin; 2023-07: time_limit_to_tle (1.5)
    double resolution = 1;    // 2023-07: time_resolution; legacy: whole seconds
};

// A problem in the problem package format, legacy or 2023-07 (problem.yaml, data/sample,
// data/secret and their groups, output_validators/ or output_validator/), as far as
// judging needs it.
struct Problem {
    std::string folder;
    std::string name;    // UTF-8
    std::string format;  // problem_format_version: "legacy" or "2023-07-draft"
    // The package's output validator talks to the solution as it runs: the solution's
    // input is what the validator writes, its output what the validator reads.
    bool interactive = false;
    std::vector<TestCase> tests;  // data/sample, then data/secret, each in name order
    // 0 until found: neither the contest file nor the package gives one, and
    // `timing` finds it from the package's accepted submissions.
    double timeLimitSeconds = 0;
    std::string timeLimitFrom;  // where the limit came from, for the log
    TimeLimitRule timing;
    long long memoryMiB = 2048;
    long long outputMiB = 8;
    long long compileSeconds = 60;
    long long compileMemoryMiB = 0;  // 0: the language's own
    long long codeKiB = 0;           // the largest source judged; 0: any
    // The custom validator's bounds; 0: the judge's own.
    long long validationSeconds = 0;
    long long validationMemoryMiB = 0;
    long long validationOutputMiB = 0;
    // The custom validator: a source file, or a folder of its files. Empty: the default
    // validator.
    std::string validatorPath;
    // What the package asks for that the judge leaves aside, judging it pass-fail as the
    // contest file said (PackageOptions::passFail); one line each.
    std::vector<std::string> ignored;
};

// The longest time limit a package or a contest file may give: beyond it a number is a
// slip of the keyboard.
inline constexpr double kMaxTimeLimitSeconds = 600;

struct PackageOptions {
    double timeLimitSeconds = 0;  // the contest file's time_limit, over the package's; 0: none
    // Judge what this judge does not implement (scoring, keys of its own) pass-fail,
    // leaving it aside, rather than refuse the package.
    bool passFail = false;
};

// Reads the package in `folder`; false with every reason it cannot be judged, each
// naming its file, "; " between them.
bool LoadProblemPackage(const std::string& folder, const PackageOptions& options, Problem& problem,
                        std::string& error);

}  // namespace kelvara::judge
