/*
 * Runs one solution on a folder of tests and reports the results as text lines or as one JSON
 * document. MakeRequest turns the options into a LocalTestRequest, or into a text saying what is
 * wrong; RunTestCommand hands that request and a temporary work folder to RunLocalTests. The
 * callback collects the finished runs, and in text mode also prints them as they come. A run is
 * matched to its test by its number, so request.tests must keep its order until the report is
 * written.
 */
#include "tools/cli/TestCommand.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iomanip>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>

#include "client/LocalTests.h"
#include "client/TestFolder.h"
#include "judge/CompilerMessages.h"
#include "judge/JudgeFiles.h"
#include "judge/Language.h"
#include "judge/SolutionJudge.h"
#include "res/Languages.h"
#include "tools/common/TerminalText.h"

namespace kelvara::cli {
namespace {

namespace fs = std::filesystem;

// The most of a program's output a terminal is shown for a test without an answer.
constexpr std::size_t kShownOutput = 4096;

std::string Milliseconds(std::chrono::milliseconds cpu) {
    return std::to_string(cpu.count()) + " ms";
}

// One decimal, always in MiB: 1572864 bytes is 1572864 / 1048576, shown as "1.5 MiB".
std::string MiB(std::int64_t bytes) {
    std::ostringstream text;
    text << std::fixed << std::setprecision(1) << static_cast<double>(bytes) / (1024.0 * 1024.0)
         << " MiB";
    return text.str();
}

// Needs the whole text to be one number, so "2s" fails at the 's'. errno is cleared first because
// strtod reports overflow only there, and an old value would look like one. strtod also reads
// "inf" and "nan", which isfinite turns away. `value` is written even when the result is false, so
// callers must not use it then.
bool ParsePositive(const std::string& text, double high, double& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && errno == 0 && *end == '\0' && std::isfinite(value) && value > 0 &&
           value <= high;
}

// The request the options describe; empty, or what is wrong with them.
std::string MakeRequest(const TestOptions& options, LocalTestRequest& request,
                        std::string& folder) {
    // Checks go from the source to the language, the limits, the flags and last the tests; the
    // first problem found is the one returned. `failed` picks the filesystem overloads that do not
    // throw.
    std::error_code failed;
    if (!fs::is_regular_file(options.source, failed)) {
        return "cannot read " + options.source + ": not a readable file";
    }
    std::string error;
    if (!judge::ReadWhole(options.source, request.source, error)) return error;
    // A kind given by hand wins over the file name. Both ways can leave a kind that is not in the
    // table, so the checks below cover the empty and the unknown case separately.
    request.languageKind = options.language.empty()
                               ? LocalKindOf(nullptr, fs::path(options.source).filename().string())
                               : options.language;
    if (request.languageKind.empty()) {
        return "cannot tell the language of " + options.source + ": give --language (one of " + [] {
            std::string kinds;
            for (const std::string& kind : judge::LanguageKinds()) {
                kinds += (kinds.empty() ? "" : ", ") + kind;
            }
            return kinds;
        }() + ")";
    }
    // RunTestCommand dereferences FindLanguage for this same kind without a check, and relies on
    // this refusal.
    if (judge::FindLanguage(request.languageKind) == nullptr) {
        return "unknown language " + request.languageKind;
    }
    // The number goes straight into the request's limits; an empty option leaves the default
    // there.
    if (!options.timeLimit.empty() && !ParsePositive(options.timeLimit, judge::kMaxTimeLimitSeconds,
                                                     request.limits.timeLimitSeconds)) {
        return "--time-limit must be a number of seconds above 0 and at most " +
               judge::SecondsText(judge::kMaxTimeLimitSeconds);
    }
    double memory = 0;
    if (!options.memoryLimit.empty()) {
        // The floor test refuses fractions and so also sets the lower bound: 0.5 is above 0, but
        // its floor is 0, which differs. The smallest value accepted is therefore 1.
        if (!ParsePositive(options.memoryLimit, LocalTestLimits::kMaxMemoryMiB, memory) ||
            memory != std::floor(memory)) {
            return "--memory-limit must be a whole number of MiB from 1 to " +
                   std::to_string(LocalTestLimits::kMaxMemoryMiB);
        }
        // Exact, since the value is known to be whole and no larger than kMaxMemoryMiB.
        request.limits.memoryMiB = static_cast<long long>(memory);
    }
    if (!judge::ParseValidatorFlags(options.validatorFlags, request.flags, error)) {
        return "--validator-flags: " + error;
    }
    // Only a folder named by the user is checked for existence here. When the default one gives no
    // tests, the checks after List report it.
    folder = options.tests.empty() ? TestFolder::FolderFor(options.source, {}) : options.tests;
    if (!options.tests.empty() && !fs::is_directory(folder, failed)) {
        return "no folder " + folder;
    }
    const TestFolder tests(folder);
    // This order fixes the numbering: run number N is read back as element N - 1 throughout the
    // report.
    request.tests = tests.List();
    if (!tests.LastError().empty()) return tests.LastError();
    if (request.tests.empty()) return "no tests in " + folder + " (NAME.in with NAME.ans)";
    // Made absolute before parent_path is taken: for a bare "a.cpp" the parent would otherwise be
    // empty instead of the current directory.
    request.guardedFolders = {fs::absolute(options.source, failed).parent_path().string(),
                              fs::absolute(folder, failed).string()};
    return {};
}

// One tab-separated line for a run, with the reason as a last field only when there is one. Names
// and reasons go through TerminalUtf8 because they are shown on a terminal.
void WriteLine(const judge::TestRun& run, const judge::TestCase& test, std::ostream& out) {
    out << "test " << tools::TerminalUtf8(test.name) << '\t' << OutcomeText(run) << '\t'
        << Milliseconds(run.cpu) << '\t' << MiB(run.peakMemoryBytes);
    if (!run.reason.empty()) out << '\t' << tools::TerminalUtf8(run.reason);
    out << '\n';
    if (!run.checked) {
        out << "output of test " << tools::TerminalUtf8(test.name) << ":\n"
            << tools::Shortened(run.output, kShownOutput);
        if (!run.output.empty() && run.output.back() != '\n') out << '\n';
    }
}

std::string AnswerOf(const judge::TestCase& test) {
    // The -1 becomes the largest size_t, so the limit does not shorten the answer.
    return judge::ReadPrefix(test.answer, static_cast<std::size_t>(-1));
}

// The two outcomes for which comparing output and answer has something to show. Both report forms
// ask this before they call FirstDifference, so the answer file is read again just for such runs.
bool ShowsDifference(const judge::TestRun& run) {
    return run.outcome == judge::Outcome::WrongAnswer ||
           run.outcome == judge::Outcome::PresentationError;
}

// Line and column are the position in the answer, not in the program's output.
void WriteDifference(const judge::TestRun& run, const judge::TestCase& test, std::ostream& out) {
    const Difference difference = FirstDifference(run, AnswerOf(test));
    out << "first difference, test " << tools::TerminalUtf8(test.name) << ", line "
        << difference.answer.line << ", column " << difference.answer.column << ":\n"
        << "  expected: " << tools::TerminalUtf8(difference.answer.text) << '\n'
        << "  output:   " << tools::TerminalUtf8(difference.output.text) << '\n';
}

// Strings go in as they are, without TerminalUtf8; bytes that are not UTF-8 are dealt with when
// the document is dumped. ordered_json keeps the keys in the order written here.
nlohmann::ordered_json JsonOf(const judge::TestRun& run, const judge::TestCase& test) {
    nlohmann::ordered_json row = {{"test", test.name},
                                  {"result", OutcomeText(run)},
                                  {"cpu_ms", run.cpu.count()},
                                  {"memory_bytes", run.peakMemoryBytes},
                                  {"reason", run.reason}};
    // The whole output, where the text form stops at kShownOutput.
    if (!run.checked) row["output"] = run.output;
    if (ShowsDifference(run)) {
        const Difference difference = FirstDifference(run, AnswerOf(test));
        row["difference"] = {{"line", difference.answer.line},
                             {"column", difference.answer.column},
                             {"expected", difference.answer.text},
                             {"output", difference.output.text}};
    }
    return row;
}

}  // namespace

int RunTestCommand(const TestOptions& options, std::ostream& out, std::ostream& err) {
    LocalTestRequest request;
    std::string folder;
    const std::string problem = MakeRequest(options, request, folder);
    if (!problem.empty()) {
        err << "kelvara-cli: " << problem << '\n';
        return kExitTestsNotRun;
    }
    std::vector<judge::TestRun> runs;
    std::string error;
    const std::string work = MakeLocalWorkFolder(error);
    if (work.empty()) {
        err << "kelvara-cli: " << error << '\n';
        return kExitTestsNotRun;
    }
    // In text mode a line appears as soon as its test ends; in JSON mode nothing is written until
    // all is known. The callback borrows `request`, `runs` and `out`, which outlive the call. Run
    // numbers start at 1: run 3 belongs to request.tests[2].
    const LocalTestSummary summary =
        RunLocalTests(request, work, nullptr, [&](const judge::TestRun& run) {
            runs.push_back(run);
            if (!options.json)
                WriteLine(run, request.tests[static_cast<std::size_t>(run.number - 1)], out);
        });
    // Removed before the summary is looked at, so the error return below leaves no folder behind.
    judge::RemoveTree(work);
    // Nothing ran: no compiler, no sandbox, limits out of range, or judging that failed.
    if (!summary.setUpError.empty() || summary.judgement.failed) {
        err << "kelvara-cli: " << SummaryText(summary) << '\n';
        return kExitTestsNotRun;
    }
    // A source that does not compile is a result, not a failure to run: it passes the check above
    // and is reported below with the compiler's messages.
    const bool compileError = summary.judgement.outcome == judge::Outcome::CompilationError;
    const judge::Language& language = *judge::FindLanguage(request.languageKind);
    if (options.json) {
        nlohmann::ordered_json document = {{"summary", SummaryText(summary)},
                                           {"passed", summary.passed},
                                           {"tests", summary.tests}};
        nlohmann::ordered_json rows = nlohmann::ordered_json::array();
        for (const judge::TestRun& run : runs) {
            rows.push_back(JsonOf(run, request.tests[static_cast<std::size_t>(run.number - 1)]));
        }
        document["results"] = rows;
        if (compileError) {
            nlohmann::ordered_json messages = nlohmann::ordered_json::array();
            for (const judge::CompilerMessage& m : judge::ReadCompilerMessages(
                     summary.judgement.compilerOutput, language.sourceName, options.source)) {
                messages.push_back({{"line", m.line}, {"column", m.column}, {"text", m.text}});
            }
            document["compiler_messages"] = messages;
        }
        // With the default handler, dump throws on a string that is not valid UTF-8, which a
        // solution's output may well contain; `replace` writes U+FFFD in its place.
        out << document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    } else {
        if (compileError) {
            for (const judge::CompilerMessage& m : judge::ReadCompilerMessages(
                     summary.judgement.compilerOutput, language.sourceName, options.source)) {
                out << tools::TerminalUtf8(m.text) << '\n';
            }
        }
        // The summary follows the test lines already printed; after it comes the difference of the
        // first run that has one, and the loop stops there.
        out << SummaryText(summary) << '\n';
        for (const judge::TestRun& run : runs) {
            if (!ShowsDifference(run)) continue;
            WriteDifference(run, request.tests[static_cast<std::size_t>(run.number - 1)], out);
            break;
        }
    }
    out.flush();
    return summary.AllPassed() ? kExitTestsPassed : kExitTestFailed;
}

}  // namespace kelvara::cli
