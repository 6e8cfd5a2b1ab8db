#pragma once

#include <string>
#include <vector>

#include "judge/DefaultValidator.h"
#include "judge/MemoryBudget.h"
#include "judge/ProblemPackage.h"

namespace kelvara::judge {

// A package's own output validator (output_validators/<folder>): C or C++ sources built
// once, or a Python program, run in the sandbox for each test as
// `VALIDATOR input judge_answer feedback_dir [flags] < team_output`. Exit code 42
// accepts, 43 rejects; anything else is the jury's fault, not the team's.
class CustomValidator {
  public:
    // Where the sandbox sees the validator, and a test's files.
    static constexpr const char* kValidatorFolder = "/validator";
    static constexpr int kAccepted = 42;
    static constexpr int kRejected = 43;

    // Copies the validator of `problem` into `folder` (which it makes) and builds it
    // there; false with the package's file and the reason.
    bool Build(const Problem& problem, const std::string& folder, std::string& error);
    // Judges the output in `outputFile` of `test`, working in `workFolder`, having taken
    // what its run can hold from `budget` (may be null). False (a judging error) with
    // why; otherwise `result` is Ok or WrongAnswer.
    bool Validate(const TestCase& test, const std::string& outputFile,
                  const std::string& workFolder, Comparison& result, std::string& error,
                  MemoryBudget* budget = nullptr) const;

  private:
    std::string folder;  // the built validator, on the host
    std::vector<std::string> command;
    std::vector<std::string> flags;
};

}  // namespace kelvara::judge
