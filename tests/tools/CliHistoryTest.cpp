/*
 * Checks the client's history command against a database that is either written directly through
 * SubmissionHistory or filled by the client's own submit. The fixture points XDG_DATA_HOME at a
 * temporary directory, so the test and the client it starts as a child process use the same
 * database file. ini.txt in the working directory names the server whose solutions are listed
 * unless options name another. Output is checked as tab-separated lines and as JSON, with the
 * newest solution first in both.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "client/SubmissionHistory.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "tools/cli/HistoryListing.h"
#include "tools/server/ContestConfig.h"

namespace kelvara {
namespace {

using namespace std::chrono_literals;

// A history as the window leaves it: two solutions to the server of ini.txt (one judged,
// one waiting) and one to another server.
void WriteHistory(const std::string& file) {
    SubmissionHistory history;
    ASSERT_TRUE(history.Open(file)) << history.LastError();
    // One record serves all three solutions, and fields not set again carry over: the compiler
    // stays gcc throughout, and the solution for port 5000 keeps task 2 and its time.
    SubmissionRecord record;
    record.taskId = "1";
    record.taskName = "\xd1\xf3\xec\xec\xe0\t2";  // "Сумма", a tab, "2" in Windows-1251
    record.compilerId = "gcc";
    record.compilerName = "GNU C++ 12";
    record.sentAt = 1765000000;
    ASSERT_EQ(history.Add("127.0.0.1:4000", record, "int main() {}\n"), 1);
    record.taskId = "2";
    record.taskName = "Two";
    record.sentAt = 1765000060;
    ASSERT_EQ(history.Add("127.0.0.1:4000", record, "x"), 2);
    // Ids run across servers: this one becomes 3, though it is the first for port 5000.
    ASSERT_EQ(history.Add("127.0.0.1:5000", record, "other contest"), 3);
    // Row 1 gets two answers and its listed verdict comes from the second; row 2 gets none and is
    // therefore listed as waiting.
    ASSERT_EQ(history.Attach("127.0.0.1:4000", "1", {"101", "", "", "", 1765000001}), 1);
    ASSERT_EQ(history.Attach("127.0.0.1:4000", "1", {"202", "6", "4", "", 1765000005}), 1);
}

struct HistoryRun {
    const char* name;
    std::vector<std::string> args;
    bool writeHistory;
    int exitCode;
    std::vector<std::string> lines;  // standard output, line by line; empty for --json
    const char* error;               // part of standard error
};

// Expected times go through LocalTime, so they fit whatever time zone the test runs in. The tab in
// the task name is expected as the four characters \x09, because a real tab would add a column.
// The number before the verdict is the source size in bytes: 14 for "int main() {}" with its line
// feed, 13 for "other contest".
const HistoryRun kRuns[] = {
    {"the window's solutions to this server, newest first",
     {"history"},
     true,
     0,
     {cli::LocalTime(1765000060) + "\t2\tTwo\tgcc\tGNU C++ 12\t1\twaiting",
      cli::LocalTime(1765000000) +
          "\t1\t\xd0\xa1\xd1\x83\xd0\xbc\xd0\xbc\xd0\xb0\\x092\tgcc\tGNU C++ 12\t14\t"
          "Wrong answer on test 4"},
     ""},
    {"another server's history",
     {"--port", "5000", "--host", "127.0.0.1", "history"},
     true,
     0,
     {cli::LocalTime(1765000060) + "\t2\tTwo\tgcc\tGNU C++ 12\t13\twaiting"},
     ""},
    {"no history yet is an empty list", {"history"}, false, 0, {}, ""},
    {"--json without history", {"--json", "tasks"}, false, 2, {}, "--json belongs to history"},
    {"history takes no file", {"history", "x.cpp"}, false, 2, {}, "history takes no arguments"},
    {"history does not trace", {"--trace", "history"}, false, 2, {}, "--trace and --timeout"},
};

// Returns only lines ended by a line feed: "a\nb" gives the single line a, and an empty text gives
// none. Output whose last line is not ended therefore fails the comparison.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

class CliHistory : public ::testing::Test {
  protected:
    // Child processes inherit the variable, so it has to be set before the first one starts.
    // WriteHistory files its first two solutions under port 4000, so a plain history command lists
    // those.
    void SetUp() override {
        setenv("XDG_DATA_HOME", data.Path().c_str(), 1);
        work.Write("ini.txt", "127.0.0.1\n4000\n");
    }
    test::TempDir data;
    test::TempDir work;
};

TEST_F(CliHistory, ListsWhatTheWindowSent) {
    for (const HistoryRun& run : kRuns) {
        SCOPED_TRACE(run.name);
        // The runs share one fixture. Without the removal a second WriteHistory would add rows
        // after the old ones and fail its checks for ids 1, 2 and 3, and the run without a history
        // would find one.
        std::filesystem::remove_all(data.File("kelvara"));
        if (run.writeHistory) WriteHistory(data.File("kelvara/history.sqlite3"));
        std::vector<std::string> argv = {KELVARA_CLI_PATH};
        argv.insert(argv.end(), run.args.begin(), run.args.end());
        const test::ProcessResult result = test::RunProcess(argv, "", work.Path(), 30s);
        EXPECT_EQ(result.exitCode, run.exitCode) << result.err;
        EXPECT_NE(result.err.find(run.error), std::string::npos) << result.err;
        if (run.exitCode == 0) {
            EXPECT_EQ(Lines(result.out), run.lines);
        }
    }
}

TEST_F(CliHistory, JsonCarriesEveryAnswer) {
    WriteHistory(data.File("kelvara/history.sqlite3"));
    const test::ProcessResult result =
        test::RunProcess({KELVARA_CLI_PATH, "history", "--json"}, "", work.Path(), 30s);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const nlohmann::json list = nlohmann::json::parse(result.out);
    // The solution for port 5000 is left out. Index 0 is solution 2, sent 60 seconds later, and
    // index 1 is solution 1.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["state"], "waiting");
    EXPECT_EQ(list[0]["answers"].size(), 0u);
    const nlohmann::json& judged = list[1];
    EXPECT_EQ(judged["id"], 1);
    EXPECT_EQ(judged["timestamp"], 1765000000);
    EXPECT_EQ(judged["time"], cli::LocalTime(1765000000));
    EXPECT_EQ(judged["task"]["id"], "1");
    // JSON carries the tab itself, unlike the plain listing, and the Windows-1251 name arrives as
    // UTF-8.
    EXPECT_EQ(judged["task"]["name"], "Сумма\t2");
    EXPECT_EQ(judged["compiler"], (nlohmann::json{{"id", "gcc"}, {"name", "GNU C++ 12"}}));
    EXPECT_EQ(judged["size"], 14);
    EXPECT_EQ(judged["state"], "rejected");
    EXPECT_EQ(judged["verdict"], "Wrong answer on test 4");
    ASSERT_EQ(judged["answers"].size(), 2u);
    EXPECT_EQ(judged["answers"][0]["code"], "101");
    EXPECT_EQ(judged["answers"][1]["code"], "202");
    EXPECT_EQ(judged["answers"][1]["result"], "6");
    EXPECT_EQ(judged["answers"][1]["test_number"], "4");
    EXPECT_EQ(judged["answers"][1]["timestamp"], 1765000005);
}

TEST_F(CliHistory, EmptyJsonListAndNoFileMade) {
    const test::ProcessResult result =
        test::RunProcess({KELVARA_CLI_PATH, "history", "--json"}, "", work.Path(), 30s);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(nlohmann::json::parse(result.out), nlohmann::json::array());
    // Asking for a history must not create even its folder.
    EXPECT_FALSE(std::filesystem::exists(data.File("kelvara")));
}

// What the terminal client sends it records itself: the solution and each answer, so
// that history lists it with its verdict, whichever verdict the server gives.
TEST_F(CliHistory, SubmitRecordsWhatItSentAndItsVerdict) {
    struct Case {
        const char* file;
        const char* source;
        const char* task;
        int exitCode;
        const char* verdict;
    };
    const Case cases[] = {
        {"ok.cpp", "int main() { return 0; }\n", "1", 0, "OK"},
        {"wrong.cpp", "// WRONG-ANSWER\n", "2", 1, "Wrong answer on test 4"},
    };
    test::TempDir contest;
    contest.Write("contest.conf",
                  "listen = 127.0.0.1\nport = 0\nstart_in = 0\nlength = 3600\n"
                  "judge_delay_ms = 100\nteam = alpha " +
                      server::CodeWordHashText("alpha-2026") +
                      "\ntask = 1 One\ntask = 2 Two\ncompiler = gcc GNU C++ 12\n"
                      "marker = WRONG-ANSWER 6 4\n");
    test::BackgroundProcess server({KELVARA_SERVER_PATH, "contest.conf"}, contest.Path());
    const std::string line = server.WaitForLine("listening on", 10s);
    std::smatch port;
    ASSERT_TRUE(std::regex_search(line, port, std::regex(":([0-9]+);"))) << server.ErrorOutput();
    // Replaces port 4000 from SetUp with the real one. Both submit and history read it, so
    // solutions are filed and looked up under the same address.
    work.Write("ini.txt", "127.0.0.1\n" + port[1].str() + "\n");

    std::vector<std::string> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        work.Write(c.file, c.source);
        const test::ProcessResult sent = test::RunProcess(
            {KELVARA_CLI_PATH, "submit", c.file, "--task", c.task, "--compiler", "gcc"},
            "alpha-2026\n", work.Path(), 60s);
        EXPECT_EQ(sent.exitCode, c.exitCode) << sent.err;
        // Put in front, since history lists the newest first. The entry for ok.cpp holds task 1,
        // One, the compiler, 25 bytes and OK; it starts with the tab that ends the time column.
        expected.insert(expected.begin(),
                        std::string("\t") + c.task + "\t" + (c.task[0] == '1' ? "One" : "Two") +
                            "\tgcc\tGNU C++ 12\t" + std::to_string(std::string(c.source).size()) +
                            "\t" + c.verdict);
    }
    const test::ProcessResult listed =
        test::RunProcess({KELVARA_CLI_PATH, "history"}, "", work.Path(), 30s);
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    const std::vector<std::string> lines = Lines(listed.out);
    ASSERT_EQ(lines.size(), expected.size()) << listed.out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // After the local time of sending, which the test does not know to the second.
        const std::size_t tab = lines[i].find('\t');
        ASSERT_NE(tab, std::string::npos) << lines[i];
        EXPECT_EQ(lines[i].substr(tab), expected[i]);
    }
    // The bytes sent are kept whole.
    SubmissionHistory history;
    ASSERT_TRUE(history.Open(data.File("kelvara/history.sqlite3"), false)) << history.LastError();
    const std::vector<SubmissionRecord> records = history.List("127.0.0.1:" + port[1].str());
    ASSERT_EQ(records.size(), 2u);
    std::string bytes;
    // The records come newest first as well, so index 1 is ok.cpp, the first case sent.
    ASSERT_TRUE(history.Source(records[1].id, bytes));
    EXPECT_EQ(bytes, cases[0].source);
}

}  // namespace
}  // namespace kelvara
