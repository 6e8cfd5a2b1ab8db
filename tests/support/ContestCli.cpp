/*
 * Runs one submit through kelvara-cli and picks the verdict, port or log line out of what the
 * programs print.
 */
#include "support/ContestCli.h"

#include <regex>

#include "protocol/Verdict.h"

namespace kelvara::test {

using namespace std::chrono_literals;

bool ReadVerdict(const std::string& out, int& result, int& test) {
    std::smatch found;
    // The lazy name leaves the suffix to the optional group: "Wrong answer на тесте 12" gives 6
    // and 12, where a greedy one would swallow the suffix.
    if (!std::regex_search(out, found, std::regex("Результат: (.+?)(?: на тесте ([0-9]+))?\n"))) {
        return false;
    }
    // A name outside results 0 to 6 leaves `result` as the caller set it, and the answer is still
    // true.
    for (int value = 0; value <= 6; ++value) {
        if (found[1].str() == ResultName(value)) result = value;
    }
    test = found[2].matched ? std::stoi(found[2].str()) : 0;
    return true;
}

std::string ServingPort(const std::string& line) {
    std::smatch serving;
    if (!std::regex_search(line, serving, std::regex(":([0-9]+);"))) return {};
    return serving[1].str();
}

ProcessResult SubmitWithCli(const std::string& port, const std::string& codeWord,
                            const std::string& folder, const std::string& file,
                            const std::string& task, const std::string& compiler, int seconds) {
    // The extra minute lets the client reach its own timeout before it is killed.
    return RunProcess(
        {KELVARA_CLI_PATH, "--host", "127.0.0.1", "--port", port, "--timeout",
         std::to_string(seconds), "submit", file, "--task", task, "--compiler", compiler},
        codeWord + "\n", folder, std::chrono::seconds(seconds) + 60s);
}

std::string JudgedLine(BackgroundProcess& server, const std::string& team,
                       const std::string& task) {
    const std::string mark = "(team " + team + ", task " + task + ") judged: ";
    // An earlier wait may already have read the line, so the collected output is searched first.
    if (server.ErrorOutput().find(mark) == std::string::npos) server.WaitForLine(mark, 10s);
    const std::string& log = server.ErrorOutput();
    const std::size_t at = log.find(mark);
    if (at == std::string::npos) return {};
    // On the log's first line rfind gives npos, and adding 1 wraps it to 0.
    const std::size_t begin = log.rfind('\n', at) + 1;
    return log.substr(begin, log.find('\n', at) - begin);
}

}  // namespace kelvara::test
