#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "judge/Sandbox.h"
#include "support/Process.h"
#include "support/TempDir.h"

namespace kelvara {
namespace {

using namespace std::chrono_literals;

// Two numbers in, their sum out.
constexpr const char* kSum =
    "#include <cstdio>\n"
    "int main() { long a, b; std::scanf(\"%ld %ld\", &a, &b); std::printf(\"%ld\\n\", a + b); }\n";
constexpr const char* kSumPlusOne =
    "#include <cstdio>\n"
    "int main() { long a, b; std::scanf(\"%ld %ld\", &a, &b);\n"
    "  std::printf(\"%ld\\n\", a + b + (a == 5)); }\n";
constexpr const char* kSumSpaced = "a, b = map(int, input().split())\nprint(' ', a + b)\n";
constexpr const char* kLoop = "int main() { for (volatile long i = 0;; ++i) {} }\n";
constexpr const char* kCrash = "int main() { *static_cast<volatile int*>(nullptr) = 1; }\n";
constexpr const char* kBroken = "int main() {\n  return x;\n}\n";
constexpr const char* kCSum =
    "#include <stdio.h>\nint main(void) { long a, b; scanf(\"%ld %ld\", &a, &b); "
    "printf(\"%ld\\n\", a + b); }\n";

// The tests every row but the folder's own rows has: 1 and 2 checked, a third to come.
const std::map<std::string, std::string> kSumTests = {
    {"1.in", "1 2\n"}, {"1.ans", "3\n"}, {"2.in", "5 5\n"}, {"2.ans", "10\n"}};

struct TestCommandRun {
    const char* name;
    const char* source;  // file name
    const char* text;
    std::map<std::string, std::string> tests;  // files of NAME.tests
    std::vector<std::string> args;             // after "test SOURCE"
    int exitCode;
    std::vector<std::string> out;  // parts of standard output, in this order
    const char* err;               // part of standard error
    const char* hiddenTool = "";   // a compiler made missing for the row
};

const TestCommandRun kRuns[] = {
    {"every test passes",
     "sum.cpp",
     kSum,
     kSumTests,
     {},
     0,
     {"test 1\tOK\t", "test 2\tOK\t", "2 of 2 tests passed\n"},
     ""},
    {"a wrong answer shows the first difference",
     "sum.cpp",
     kSumPlusOne,
     kSumTests,
     {},
     1,
     {"test 1\tOK", "test 2\tWrong answer", "Token 1 differs", "1 of 2 tests passed\n",
      "first difference, test 2, line 1, column 1:\n  expected: 10\n  output:   11\n"},
     ""},
    {"spacing that differs, where it matters, is a presentation error",
     "sum.py",
     kSumSpaced,
     kSumTests,
     {"--validator-flags", "space_change_sensitive"},
     1,
     {"test 1\tPresentation error", "0 of 2 tests passed", "first difference, test 1"},
     ""},
    {"the same spacing passes by default",
     "sum.py",
     kSumSpaced,
     kSumTests,
     {},
     0,
     {"2 of 2 tests passed"},
     ""},
    {"a loop stops at the time limit given",
     "loop.cpp",
     kLoop,
     kSumTests,
     {"--time-limit", "0.3"},
     1,
     {"test 1\tTime limit", "Time limit 0.3 s exceeded", "test 2\tTime limit"},
     ""},
    {"a crash is a runtime error",
     "crash.cpp",
     kCrash,
     kSumTests,
     {},
     1,
     {"test 1\tRuntime error", "signal 11", "0 of 2 tests passed"},
     ""},
    {"a compile error shows the compiler's lines",
     "broken.cpp",
     kBroken,
     kSumTests,
     {},
     1,
     {"broken.cpp:2:10: error:", "Compilation error\n"},
     ""},
    {"the language given wins over the extension",
     "sum.txt",
     kCSum,
     kSumTests,
     {"--language", "c"},
     0,
     {"2 of 2 tests passed"},
     ""},
    {"a missing compiler names its package",
     "sum.cpp",
     kSum,
     kSumTests,
     {},
     2,
     {},
     "install the Debian package g++",
     "/usr/bin/g++"},
    {"an empty test folder", "sum.cpp", kSum, {}, {}, 2, {}, "no tests in sum.tests"},
    {"a test without its answer shows the output",
     "sum.cpp",
     kSum,
     {{"1.in", "1 2\n"}, {"1.ans", "3\n"}, {"2.in", "20 22\n"}},
     {},
     0,
     {"test 2\tOutput only", "output of test 2:\n42\n",
      "2 of 2 tests passed (1 without an answer)"},
     ""},
    {"tests in order of their numbers",
     "sum.cpp",
     kSum,
     {{"10.in", "1 1\n"}, {"10.ans", "2\n"}, {"9.in", "1 2\n"}, {"9.ans", "3\n"}},
     {},
     0,
     {"test 9\t", "test 10\t"},
     ""},
    {"an unknown extension needs --language",
     "sum.txt",
     kSum,
     kSumTests,
     {},
     2,
     {},
     "give --language"},
    {"a memory limit must be a number",
     "sum.cpp",
     kSum,
     kSumTests,
     {"--memory-limit", "lots"},
     2,
     {},
     "--memory-limit must be"},
    {"a test folder given must be there",
     "sum.cpp",
     kSum,
     kSumTests,
     {"--tests", "nowhere"},
     2,
     {},
     "no folder nowhere"},
    {"the server's options are not for test",
     "sum.cpp",
     kSum,
     kSumTests,
     {"--port", "4000"},
     2,
     {},
     "--port is for the server"},
};

class CliTestCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        if (!judge::Sandbox::Check(why)) GTEST_FAIL() << why;
    }
};

// Runs the row's command in `work`; with a hidden tool, in a mount namespace of its own
// where that tool is an empty file no one may run.
test::ProcessResult RunRow(const TestCommandRun& run, const test::TempDir& work) {
    std::vector<std::string> argv;
    if (*run.hiddenTool != '\0') {
        work.Write("not-a-program", "");
        argv = {"/usr/bin/unshare",
                "--user",
                "--map-root-user",
                "--mount",
                "/bin/sh",
                "-c",
                "mount --bind \"$1\" \"$2\" && shift 2 && exec \"$@\"",
                "sh",
                work.File("not-a-program"),
                run.hiddenTool};
    }
    argv.insert(argv.end(), {KELVARA_CLI_PATH, "test", run.source});
    argv.insert(argv.end(), run.args.begin(), run.args.end());
    return test::RunProcess(argv, "", work.Path(), 120s);
}

TEST_F(CliTestCommand, RunsASolutionOnItsOwnTests) {
    for (const TestCommandRun& run : kRuns) {
        SCOPED_TRACE(run.name);
        test::TempDir work;
        work.Write(run.source, run.text);
        const std::string stem = std::filesystem::path(run.source).stem().string();
        std::filesystem::create_directory(work.File(stem + ".tests"));
        for (const auto& [file, content] : run.tests) work.Write(stem + ".tests/" + file, content);
        const test::ProcessResult result = RunRow(run, work);
        EXPECT_EQ(result.exitCode, run.exitCode) << result.out << result.err;
        std::size_t from = 0;
        for (const std::string& part : run.out) {
            const std::size_t found = result.out.find(part, from);
            EXPECT_NE(found, std::string::npos) << "\"" << part << "\" in order in\n" << result.out;
            if (found != std::string::npos) from = found + part.size();
        }
        EXPECT_NE(result.err.find(run.err), std::string::npos) << result.err;
        if (run.exitCode == 2) {
            EXPECT_EQ(result.out, "") << "nothing ran";
        }
    }
}

TEST_F(CliTestCommand, JsonCarriesEachTestAndTheDifference) {
    test::TempDir work;
    work.Write("sum.cpp", kSumPlusOne);
    std::filesystem::create_directory(work.File("cases"));
    for (const auto& [file, content] : kSumTests) work.Write("cases/" + file, content);
    const test::ProcessResult result = test::RunProcess(
        {KELVARA_CLI_PATH, "test", "sum.cpp", "--tests", "cases", "--json"}, "", work.Path(), 120s);
    ASSERT_EQ(result.exitCode, 1) << result.err;
    const nlohmann::json document = nlohmann::json::parse(result.out);
    EXPECT_EQ(document["summary"], "1 of 2 tests passed");
    ASSERT_EQ(document["results"].size(), 2u);
    EXPECT_EQ(document["results"][0]["result"], "OK");
    const nlohmann::json& failed = document["results"][1];
    EXPECT_EQ(failed["test"], "2");
    EXPECT_EQ(failed["result"], "Wrong answer");
    EXPECT_EQ(failed["difference"]["expected"], "10");
    EXPECT_EQ(failed["difference"]["output"], "11");
    EXPECT_GT(failed["memory_bytes"].get<long long>(), 0);
}

// The contestant's own files are out of a solution's reach: its source's folder and its
// tests are shown to it as names only, and opening one is a security violation.
TEST_F(CliTestCommand, ASolutionThatReadsTheAnswersIsASecurityViolation) {
    test::TempDir work;
    const std::string answers = work.File("peek.tests/1.ans");
    work.Write("peek.py", "print(open('" + answers + "').read())\n");
    std::filesystem::create_directory(work.File("peek.tests"));
    work.Write("peek.tests/1.in", "1 2\n");
    work.Write("peek.tests/1.ans", "3\n");
    const test::ProcessResult result =
        test::RunProcess({KELVARA_CLI_PATH, "test", "peek.py"}, "", work.Path(), 120s);
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.out.find("test 1\tSecurity violation\t"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Opened 1.ans outside its folder"), std::string::npos) << result.out;
}

}  // namespace
}  // namespace kelvara
