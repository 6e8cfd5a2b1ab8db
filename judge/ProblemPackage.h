#pragma once

#include <string>
#include <vector>

#include "judge/DefaultValidator.h"

namespace kelvara::judge {

// One test of a package: host paths of its input and its answer.
struct TestCase {
    std::string name;  // the input's path below data/, without ".in"
    std::string input;
    std::string answer;
};

// A problem in the problem package format (problem.yaml, data/sample, data/secret,
// output_validators/), as far as judging needs it.
struct Problem {
    std::string folder;
    std::string name;             // UTF-8
    std::vector<TestCase> tests;  // data/sample, then data/secret, each in name order
    double timeLimitSeconds = 1;
    long long memoryMiB = 2048;
    long long outputMiB = 8;
    long long compileSeconds = 60;
    ValidatorFlags flags;   // the default validator's
    std::string flagsText;  // as problem.yaml has them, for a custom validator
    // validation: custom: the folder output_validators/<one folder>.
    std::string validatorFolder;
};

// The longest time limit a package or a contest file may give: beyond it a number is a
// slip of the keyboard.
inline constexpr double kMaxTimeLimitSeconds = 600;

struct PackageDefaults {
    double timeLimitSeconds = 1;  // when neither .timelimit nor problem.yaml has one
};

// Reads the package in `folder`; false with the file and the reason.
bool LoadProblemPackage(const std::string& folder, const PackageDefaults& defaults,
                        Problem& problem, std::string& error);
// The pairs NAME.in and NAME.ans below `folder` (its subfolders included), in name order;
// false with the input that has no answer. A missing folder has none.
bool FindTests(const std::string& folder, std::vector<TestCase>& tests, std::string& error);

}  // namespace kelvara::judge
