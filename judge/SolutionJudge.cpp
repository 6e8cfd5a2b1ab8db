#include "judge/SolutionJudge.h"

#include <signal.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "judge/JudgeFiles.h"
#include "judge/Sandbox.h"

namespace kelvara::judge {
namespace {

using std::chrono::milliseconds;

constexpr std::int64_t kMiB = 1024 * 1024;
// A compiler's bounds, whatever the problem's: a template-heavy C++ file needs far more
// than a solution, and a compile-time bomb must still end at the compile limit.
constexpr std::int64_t kCompileMemoryBytes = 2048 * kMiB;
constexpr std::int64_t kCompileFileBytes = 256 * kMiB;
// The wall clock a run is given beyond its CPU limit, for a program that sleeps or
// waits on a read that never comes: half the limit again and half a second more.
milliseconds WallLimit(milliseconds cpu) {
    return cpu + cpu / 2 + milliseconds(500);
}
// Words a runtime prints when an allocation fails under the address-space limit: the
// run itself only shows a crash.
constexpr const char* kOutOfMemoryWords[] = {"bad_alloc", "MemoryError", "OutOfMemoryError",
                                             "out of memory", "Out of memory",
                                             "Cannot allocate memory", "Runtime error 203"};

bool SaysOutOfMemory(const std::string& errors) {
    for (const char* words : kOutOfMemoryWords) {
        if (errors.find(words) != std::string::npos) return true;
    }
    return false;
}

std::string MiBText(long long mib) {
    return std::to_string(mib) + " MiB";
}

Judgement Failed(std::string why) {
    Judgement j;
    j.failed = true;
    j.reason = std::move(why);
    return j;
}

Judgement Cancelled() {
    Judgement j;
    j.cancelled = true;
    return j;
}

Judgement CompilationError(std::string why, std::string output) {
    Judgement j;
    j.outcome = Outcome::CompilationError;
    j.reason = std::move(why);
    j.compilerOutput = std::move(output);
    return j;
}

// A folder removed when judging ends, however it ends.
struct WorkFolder {
    std::string path;
    ~WorkFolder() {
        if (!path.empty()) RemoveTree(path);
    }
};

}  // namespace

std::string SecondsText(double seconds) {
    std::ostringstream text;
    text << seconds << " s";
    return text.str();
}

std::string FirstErrorLine(const std::string& text, const std::string& folder) {
    std::istringstream lines(text);
    std::string line, first, chosen;
    while (std::getline(lines, line)) {
        std::string lower = line;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (first.empty() && line.find_first_not_of(" \t\r") != std::string::npos) first = line;
        if (lower.find("error") != std::string::npos) {
            chosen = line;
            break;
        }
    }
    if (chosen.empty()) chosen = first;
    std::string out;
    const std::string box = folder + "/";
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        if (chosen.compare(i, box.size(), box) == 0) {
            i += box.size() - 1;
            continue;
        }
        const auto byte = static_cast<unsigned char>(chosen[i]);
        if (byte == '\t') {
            out += ' ';
        } else if (byte >= 0x20 && byte != 0x7f) {
            out += chosen[i];
        }
    }
    const std::size_t begin = out.find_first_not_of(' ');
    out = begin == std::string::npos ? std::string() : out.substr(begin);
    if (out.size() > SolutionJudge::kMaxReason) {
        std::size_t cut = SolutionJudge::kMaxReason;
        // Never inside a UTF-8 sequence.
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xc0) == 0x80) --cut;
        out = out.substr(0, cut);
    }
    return out;
}

Judgement SolutionJudge::Judge(const JudgeRequest& request) const {
    const Problem& problem = *request.problem;
    const Language& language = *request.language;
    std::string error;
    WorkFolder work{MakeWorkFolder(workFolder, error)};
    if (work.path.empty()) return Failed(error);
    const std::string box = work.path + "/box";
    std::error_code failed;
    std::filesystem::create_directory(box, failed);
    if (failed) return Failed(box + ": " + failed.message());
    if (!WriteWhole(box + "/" + language.sourceName, *request.source, error)) return Failed(error);
    const auto values = Placeholders(language, problem.memoryMiB);

    if (!language.compile.empty()) {
        SandboxJob compile;
        compile.command = Expand(language.compile, values);
        compile.mounts = {{box, kBoxFolder, true}};
        compile.systemPaths = language.systemPaths;
        compile.workingFolder = kBoxFolder;
        compile.output = compile.errors = work.path + "/compile.txt";
        compile.policy = SandboxPolicy::Build;
        compile.limits.cpu = milliseconds(problem.compileSeconds * 1000);
        // Room for a busy machine: the CPU limit is what ends a compile-time bomb.
        compile.limits.wall = 2 * compile.limits.cpu + milliseconds(1000);
        compile.limits.memoryBytes = language.ownMemoryLimit ? 0 : kCompileMemoryBytes;
        compile.limits.fileBytes = kCompileFileBytes;
        compile.limits.tasks = language.compileTasks;
        compile.limits.openFiles = 256;
        compile.limits.tmpBytes = kCompileFileBytes;
        const SandboxResult built = Sandbox::Run(compile, request.cancel);
        std::string said = ReadPrefix(compile.output, kMaxCompilerOutput);
        const std::string limit = "Compilation took longer than " +
                                  SecondsText(static_cast<double>(problem.compileSeconds));
        switch (built.end) {
            case SandboxResult::End::NotStarted:
                return Failed("the compiler did not start: " + built.error);
            case SandboxResult::End::Cancelled:
                return Cancelled();
            case SandboxResult::End::WallClock:
                return CompilationError(limit, said);
            case SandboxResult::End::Signalled:
                if (built.signal == SIGXCPU || built.signal == SIGKILL) {
                    return CompilationError(limit, said);
                }
                return CompilationError(
                    built.signal == SIGSYS
                        ? "The compiler made a forbidden system call"
                        : "The compiler was killed by signal " + std::to_string(built.signal) +
                              " (" + strsignal(built.signal) + ")",
                    said);
            case SandboxResult::End::Exited:
                if (built.exitCode != 0) {
                    const std::string line = FirstErrorLine(said);
                    return CompilationError(line.empty() ? "The compiler failed" : line, said);
                }
        }
        if (!std::filesystem::exists(box + "/" + language.programName, failed)) {
            return CompilationError("The compiler made no program", said);
        }
    }

    const milliseconds cpuLimit(static_cast<long long>(std::llround(problem.timeLimitSeconds * 1000)));
    const std::string timeLimit = "Time limit " + SecondsText(problem.timeLimitSeconds) + " exceeded";
    const std::string memoryLimit = "Memory limit " + MiBText(problem.memoryMiB) + " exceeded";
    const std::string outputLimit = "Output limit " + MiBText(problem.outputMiB) + " exceeded";
    Judgement judgement;
    for (std::size_t i = 0; i < problem.tests.size(); ++i) {
        const TestCase& test = problem.tests[i];
        const std::string input = work.path + "/input";
        const std::string output = work.path + "/output";
        // A copy of the input: a program that opens /proc/self/fd/0 for writing then
        // reaches only the copy, never the jury's file.
        std::filesystem::copy_file(test.input, input,
                                   std::filesystem::copy_options::overwrite_existing, failed);
        if (failed) return Failed(test.input + ": " + failed.message());
        SandboxJob job;
        job.command = Expand(language.run, values);
        job.mounts = {{box, kBoxFolder, false}};
        job.systemPaths = language.systemPaths;
        job.workingFolder = kBoxFolder;
        job.input = input;
        job.output = output;
        job.errors = work.path + "/errors";
        job.policy = SandboxPolicy::Run;
        job.limits.cpu = cpuLimit;
        job.limits.wall = WallLimit(cpuLimit);
        job.limits.memoryBytes = language.ownMemoryLimit ? 0 : problem.memoryMiB * kMiB;
        job.limits.fileBytes = problem.outputMiB * kMiB;
        job.limits.tasks = language.runTasks;
        const SandboxResult ran = Sandbox::Run(job, request.cancel);

        TestRun run;
        run.number = static_cast<int>(i) + 1;
        run.cpu = ran.cpu;
        run.peakMemoryBytes = ran.peakMemoryBytes;
        run.outcome = Outcome::RuntimeError;
        // A write past RLIMIT_FSIZE fails: output that reached the limit was cut there.
        const bool outputFull =
            LargerThan(output, static_cast<std::size_t>(problem.outputMiB * kMiB) - 1);
        const bool outOfMemory =
            ran.peakMemoryBytes >= problem.memoryMiB * kMiB * 9 / 10 ||
            SaysOutOfMemory(ReadPrefix(job.errors, 64 * 1024));
        switch (ran.end) {
            case SandboxResult::End::NotStarted:
                return Failed("test " + test.name + ": the sandbox did not start: " + ran.error);
            case SandboxResult::End::Cancelled:
                return Cancelled();
            case SandboxResult::End::WallClock:
                // A flood that filled its file and went on writing into failed writes
                // until the clock ran out was stopped by its output.
                if (outputFull) {
                    run.reason = outputLimit;
                    break;
                }
                run.outcome = Outcome::TimeLimit;
                run.reason = timeLimit;
                run.cpu = std::max(run.cpu, cpuLimit);
                break;
            case SandboxResult::End::Signalled:
                if (ran.signal == SIGSYS) {
                    run.outcome = Outcome::SecurityViolation;
                    run.reason = "A forbidden system call";
                } else if (ran.signal == SIGXFSZ || outputFull) {
                    run.reason = outputLimit;
                } else if (ran.signal == SIGXCPU || ran.cpu > cpuLimit) {
                    run.outcome = Outcome::TimeLimit;
                    run.reason = timeLimit;
                } else if (outOfMemory) {
                    run.reason = memoryLimit;
                } else {
                    run.reason = "Killed by signal " + std::to_string(ran.signal) + " (" +
                                 strsignal(ran.signal) + ")";
                }
                break;
            case SandboxResult::End::Exited:
                if (outputFull) {
                    run.reason = outputLimit;
                } else if (ran.cpu > cpuLimit) {
                    run.outcome = Outcome::TimeLimit;
                    run.reason = timeLimit;
                } else if (ran.exitCode != 0) {
                    run.reason =
                        outOfMemory ? memoryLimit : "Exit code " + std::to_string(ran.exitCode);
                } else {
                    Comparison compared;
                    if (request.validator != nullptr) {
                        if (!request.validator->Validate(test, output, work.path, compared, error)) {
                            return Failed(error);
                        }
                    } else {
                        compared = CompareOutput(
                            ReadPrefix(output, static_cast<std::size_t>(problem.outputMiB * kMiB)),
                            ReadPrefix(test.answer, static_cast<std::size_t>(-1)), problem.flags);
                    }
                    run.outcome = compared.outcome;
                    run.reason = compared.reason;
                }
                break;
        }
        if (request.onTest) request.onTest(run);
        if (run.outcome != Outcome::Ok && judgement.outcome == Outcome::Ok) {
            judgement.outcome = run.outcome;
            judgement.failedTest = run.number;
            judgement.reason = run.reason;
            if (!request.allTests) break;
        }
    }
    return judgement;
}

}  // namespace kelvara::judge
