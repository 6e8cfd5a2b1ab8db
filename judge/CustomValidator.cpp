#include "judge/CustomValidator.h"

#include <algorithm>
#include <filesystem>

#include "judge/BudgetShare.h"
#include "judge/JudgeFiles.h"
#include "judge/Language.h"
#include "judge/Sandbox.h"
#include "judge/SolutionJudge.h"

namespace kelvara::judge {
namespace fs = std::filesystem;
namespace {

using std::chrono::milliseconds;

// The jury's program gets more room than a solution: it is trusted to end, not to be
// harmless, so it still runs in the sandbox.
SandboxLimits ValidatorLimits() {
    SandboxLimits limits;
    limits.cpu = milliseconds(30'000);
    limits.wall = milliseconds(60'000);
    limits.memoryBytes = 4LL << 30;
    limits.fileBytes = 64 << 20;
    return limits;
}

constexpr const char* kProgramName = "validator";

}  // namespace

bool CustomValidator::Build(const Problem& problem, const std::string& into, std::string& error) {
    folder = into;
    std::error_code failed;
    fs::remove_all(folder, failed);
    fs::create_directories(folder, failed);
    if (!failed) {
        fs::copy(problem.validatorFolder, folder, fs::copy_options::recursive, failed);
    }
    if (failed) {
        error =
            problem.validatorFolder + ": cannot be copied to " + folder + ": " + failed.message();
        return false;
    }
    std::vector<std::string> python, c, cpp;
    for (const auto& entry : fs::directory_iterator(folder, failed)) {
        const std::string extension = entry.path().extension().string();
        const std::string inside =
            std::string(kValidatorFolder) + "/" + entry.path().filename().string();
        if (extension == ".py") python.push_back(inside);
        if (extension == ".c") c.push_back(inside);
        if (extension == ".cpp" || extension == ".cc" || extension == ".cxx") cpp.push_back(inside);
    }
    for (auto* list : {&python, &c, &cpp}) std::sort(list->begin(), list->end());
    flags = SplitCommand(problem.flagsText);
    if (!python.empty() && c.empty() && cpp.empty()) {
        command = {"/usr/bin/python3", "-B", python.front()};
        return true;
    }
    if (c.empty() && cpp.empty()) {
        error = problem.validatorFolder + ": no validator in it (C or C++ sources, or a .py)";
        return false;
    }
    const std::string program = std::string(kValidatorFolder) + "/" + kProgramName;
    SandboxJob build;
    build.command = cpp.empty() ? std::vector<std::string>{"/usr/bin/gcc", "-O2", "-std=gnu17"}
                                : std::vector<std::string>{"/usr/bin/g++", "-O2", "-std=gnu++20"};
    for (const std::string& source : cpp.empty() ? c : cpp) build.command.push_back(source);
    build.command.insert(build.command.end(), {"-lm", "-o", program});
    build.mounts = {{folder, kValidatorFolder, true}};
    build.workingFolder = kValidatorFolder;
    build.output = build.errors = folder + ".build.txt";
    build.policy = SandboxPolicy::Build;
    build.limits.cpu = milliseconds(problem.compileSeconds * 1000);
    build.limits.wall = build.limits.cpu + milliseconds(5000);
    build.limits.memoryBytes = 4LL << 30;
    build.limits.fileBytes = 256 << 20;
    build.limits.tasks = 64;
    build.limits.openFiles = 256;
    build.limits.tmpBytes = 256 << 20;
    const SandboxResult built = Sandbox::Run(build);
    const std::string said = ReadPrefix(build.output, 64 * 1024);
    RemoveTree(build.output);
    if (built.end != SandboxResult::End::Exited || built.exitCode != 0) {
        error =
            problem.validatorFolder + ": the validator does not build: " +
            (built.end == SandboxResult::End::NotStarted ? built.error
                                                         : FirstErrorLine(said, kValidatorFolder));
        return false;
    }
    command = {program};
    return true;
}

bool CustomValidator::Validate(const TestCase& test, const std::string& outputFile,
                               const std::string& workFolder, Comparison& result,
                               std::string& error, MemoryBudget* budget) const {
    const std::string feedback = workFolder + "/feedback";
    RemoveTree(feedback);
    std::error_code failed;
    fs::create_directory(feedback, failed);
    SandboxJob job;
    job.command = command;
    job.command.insert(job.command.end(), {"/judge/input", "/judge/answer", "/judge/feedback/"});
    job.command.insert(job.command.end(), flags.begin(), flags.end());
    job.mounts = {{folder, kValidatorFolder, false},
                  {test.input, "/judge/input", false},
                  {test.answer, "/judge/answer", false},
                  {feedback, "/judge/feedback", true}};
    job.workingFolder = "/judge/feedback";
    job.input = outputFile;
    job.output = job.errors = workFolder + "/validator.txt";
    job.limits = ValidatorLimits();
    SandboxResult ran;
    {
        BudgetShare share;
        share.Take(budget, Sandbox::MostHeld(job), nullptr);
        ran = Sandbox::Run(job);
    }
    const std::string said = FirstErrorLine(ReadPrefix(job.output, 4096), kValidatorFolder);
    if (ran.end == SandboxResult::End::Exited && ran.exitCode == kAccepted) {
        result = Comparison{};
        return true;
    }
    if (ran.end == SandboxResult::End::Exited && ran.exitCode == kRejected) {
        result = Comparison{};
        result.outcome = Outcome::WrongAnswer;
        result.reason = "The validator rejected the output";
        return true;
    }
    switch (ran.end) {
        case SandboxResult::End::NotStarted:
            error = "the validator did not start: " + ran.error;
            break;
        case SandboxResult::End::WallClock:
            error = "the validator ran longer than " +
                    SecondsText(std::chrono::duration<double>(job.limits.wall).count());
            break;
        case SandboxResult::End::Signalled:
            error = "the validator was killed by signal " + std::to_string(ran.signal);
            break;
        case SandboxResult::End::Forbidden:
            error = "the validator made a forbidden system call (" + ran.call + ")";
            break;
        default:
            error = "the validator ended with exit code " + std::to_string(ran.exitCode) +
                    " (42 accepts, 43 rejects)";
    }
    if (!said.empty()) error += ": " + said;
    error = "test " + test.name + ": " + error;
    return false;
}

}  // namespace kelvara::judge
