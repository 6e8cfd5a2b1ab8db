#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "judge/CustomValidator.h"
#include "judge/Language.h"
#include "judge/ProblemPackage.h"
#include "judge/SolutionJudge.h"
#include "tools/server/ContestConfig.h"

namespace kelvara::server {

class ServerLog;

// What the judge needs of the contest file: the judged tasks' problem packages (read
// once, their validators built once) and each compiler's language. Read-only once
// loaded, so every judge thread may use it.
class ProblemSet {
  public:
    // Reads every package `config` names (from config.folder), gives each judged task
    // its package's name, builds the custom validators below `workFolder`, and ties
    // each compiler with a language to its commands. A compiler whose tools are missing
    // is taken out of config.compilers, with a line in `log` naming the package that
    // brings them. False with the file and the reason.
    bool Load(ContestConfig& config, const std::string& workFolder, ServerLog& log,
              std::string& error);

    bool Empty() const { return problems.empty(); }
    // Null where the task is not judged, or the compiler has no language.
    const judge::Problem* FindProblem(const std::string& task) const;
    const judge::CustomValidator* FindValidator(const std::string& task) const;
    const judge::Language* FindLanguage(const std::string& compiler) const;
    // The most memory one judgement holds at a time, of any task in any language.
    std::int64_t MostHeld() const;

  private:
    std::map<std::string, judge::Problem> problems;
    std::map<std::string, judge::CustomValidator> validators;
    std::map<std::string, judge::Language> languages;
};

}  // namespace kelvara::server
