/*
 * Turns submission records into tab-separated lines or one JSON array, in the order given. Both
 * forms take times from LocalTime and the verdict from StateText; lines pass server texts through
 * TerminalText, while JSON converts them with Cp1251ToUtf8 and leaves escaping to the library.
 */
#include "tools/cli/HistoryListing.h"

#include <nlohmann/json.hpp>

#include "protocol/Cp1251.h"
#include "res/SubmissionTexts.h"
#include "tools/common/TerminalText.h"

namespace kelvara::cli {

std::string LocalTime(std::time_t seconds) {
    std::tm local{};
    localtime_r(&seconds, &local);
    // A four-digit year gives 19 characters plus the terminator, well within 32.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

void WriteHistoryLines(const std::vector<SubmissionRecord>& records, std::ostream& out) {
    using tools::TerminalText;
    for (const SubmissionRecord& r : records) {
        out << LocalTime(r.sentAt) << '\t' << TerminalText(r.taskId) << '\t'
            << TerminalText(r.taskName) << '\t' << TerminalText(r.compilerId) << '\t'
            << TerminalText(r.compilerName) << '\t' << r.size << '\t' << TerminalText(StateText(r))
            << '\n';
    }
}

void WriteHistoryJson(const std::vector<SubmissionRecord>& records, std::ostream& out) {
    // Starting from array() makes an empty history print [] rather than null; ordered_json keeps
    // the keys as inserted.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const SubmissionRecord& r : records) {
        nlohmann::ordered_json answers = nlohmann::ordered_json::array();
        for (const SubmissionAnswer& a : r.answers) {
            answers.push_back({{"code", a.code},
                               {"result", Cp1251ToUtf8(a.result)},
                               {"test_number", Cp1251ToUtf8(a.testNumber)},
                               {"message", Cp1251ToUtf8(a.message)},
                               {"time", LocalTime(a.receivedAt)},
                               {"timestamp", a.receivedAt}});
        }
        // A braced list whose elements are all pairs led by a string becomes an object, so "task"
        // holds {"id": ..., "name": ...}.
        list.push_back(
            {{"id", r.id},
             {"time", LocalTime(r.sentAt)},
             {"timestamp", r.sentAt},
             {"task", {{"id", Cp1251ToUtf8(r.taskId)}, {"name", Cp1251ToUtf8(r.taskName)}}},
             {"compiler",
              {{"id", Cp1251ToUtf8(r.compilerId)}, {"name", Cp1251ToUtf8(r.compilerName)}}},
             {"size", r.size},
             {"state", StateName(r.State())},
             {"verdict", Cp1251ToUtf8(StateText(r))},
             {"answers", answers}});
    }
    // dump throws on invalid UTF-8, so Windows-1251 texts must be converted before this point.
    out << list.dump(2) << '\n';
}

}  // namespace kelvara::cli
