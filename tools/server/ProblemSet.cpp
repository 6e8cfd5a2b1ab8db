#include "tools/server/ProblemSet.h"

#include <algorithm>
#include <filesystem>

#include "judge/SolutionJudge.h"
#include "tools/server/ServerLog.h"

namespace kelvara::server {

bool ProblemSet::Load(ContestConfig& config, const std::string& workFolder, ServerLog& log,
                      std::string& error) {
    for (TaskEntry& task : config.tasks) {
        if (!task.Judged()) continue;
        const std::filesystem::path folder = std::filesystem::path(config.folder) / task.package;
        judge::PackageDefaults defaults;
        if (task.timeLimitSeconds > 0) defaults.timeLimitSeconds = task.timeLimitSeconds;
        judge::Problem& problem = problems[task.id];
        if (!judge::LoadProblemPackage(folder.lexically_normal().string(), defaults, problem,
                                       error)) {
            error = "task " + task.id + ": " + error;
            return false;
        }
        task.name = problem.name;
        if (!problem.validatorFolder.empty() &&
            !validators[task.id].Build(problem, workFolder + "/validator-" + task.id, error)) {
            error = "task " + task.id + ": " + error;
            return false;
        }
        log.Write("task " + task.id + " is judged: " + problem.name + ", " +
                  std::to_string(problem.tests.size()) + " tests from " + problem.folder +
                  ", time limit " + judge::SecondsText(problem.timeLimitSeconds) + ", memory " +
                  std::to_string(problem.memoryMiB) + " MiB" +
                  (problem.validatorFolder.empty() ? "" : ", its own validator"));
    }
    auto& compilers = config.compilers;
    for (auto it = compilers.begin(); it != compilers.end();) {
        if (it->language.empty()) {
            ++it;
            continue;
        }
        judge::Language language = *judge::FindLanguage(it->language);
        if (it->compileGiven) language.compile = judge::SplitCommand(it->compile);
        if (!it->run.empty()) language.run = judge::SplitCommand(it->run);
        std::string missing;
        if (!judge::ToolsPresent(language, missing)) {
            log.Write("compiler " + it->id + " (" + it->language + ") is left out: " + missing +
                      " is missing; install " + language.package);
            it = compilers.erase(it);
            continue;
        }
        languages[it->id] = language;
        ++it;
    }
    if (compilers.empty()) {
        error = "no compiler is left: the tools of every language are missing";
        return false;
    }
    return true;
}

const judge::Problem* ProblemSet::FindProblem(const std::string& task) const {
    const auto found = problems.find(task);
    return found == problems.end() ? nullptr : &found->second;
}

const judge::CustomValidator* ProblemSet::FindValidator(const std::string& task) const {
    const auto found = validators.find(task);
    return found == validators.end() ? nullptr : &found->second;
}

const judge::Language* ProblemSet::FindLanguage(const std::string& compiler) const {
    const auto found = languages.find(compiler);
    return found == languages.end() ? nullptr : &found->second;
}

std::int64_t ProblemSet::MostHeld() const {
    std::int64_t most = 0;
    for (const auto& [task, problem] : problems) {
        for (const auto& [compiler, language] : languages)
            most = std::max(most, judge::SolutionJudge::MostHeld(problem, language));
    }
    return most;
}

}  // namespace kelvara::server
