#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "client/LocalTests.h"
#include "judge/Sandbox.h"
#include "support/Process.h"
#include "support/SolutionSources.h"
#include "support/TempDir.h"

namespace kelvara {
namespace {

using namespace std::chrono_literals;
using test::CAnswersThen;
using test::JavaMain;
using test::kHoldSharedMemory;
using test::PaddedSumC;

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
    std::string text;
    std::map<std::string, std::string> tests;  // files of NAME.tests
    std::vector<std::string> args;             // after "test SOURCE"
    int exitCode;
    std::vector<std::string> out;  // parts of standard output, in this order
    const char* err;               // part of standard error
    const char* hiddenTool = "";   // a compiler made missing for the row
};

// One test, 1 2 giving 3: for the rows of how a run ends.
const std::map<std::string, std::string> kOneTest = {{"1.in", "1 2\n"}, {"1.ans", "3\n"}};
const std::string kOutputLimit = std::to_string(LocalTestLimits::kOutputMiB << 20);

// How a run ended, in C, C++, Python and Java where the language has the case: each
// right answer first, so that only the end tells.
const TestCommandRun kEnds[] = {
    {"its own SIGSEGV after the right answer, C",
     "segv.c",
     CAnswersThen("#include <signal.h>\n", "    raise(SIGSEGV);\n"),
     kOneTest,
     {},
     1,
     {"test 1\tRuntime error", "Killed by signal 11 (Segmentation fault)"},
     ""},
    {"its own SIGKILL after the right answer, C++",
     "kill.cpp",
     "#include <csignal>\n#include <cstdio>\n#include <unistd.h>\n"
     "int main() { std::puts(\"3\"); std::fflush(stdout); kill(getpid(), SIGKILL); }\n",
     kOneTest,
     {},
     1,
     {"Killed by signal 9 (Killed)"},
     ""},
    {"its own SIGTERM after the right answer, Python",
     "term.py",
     "import os, signal\nprint(3, flush=True)\nos.kill(os.getpid(), signal.SIGTERM)\n",
     kOneTest,
     {},
     1,
     {"Killed by signal 15 (Terminated)"},
     ""},
    {"abort(), C",
     "abort.c",
     CAnswersThen("#include <stdlib.h>\n", "    abort();\n"),
     kOneTest,
     {},
     1,
     {"Killed by signal 6 (Aborted)"},
     ""},
    {"an uncaught exception, C++",
     "throw.cpp",
     "#include <stdexcept>\nint main() { throw std::runtime_error(\"no\"); }\n",
     kOneTest,
     {},
     1,
     {"Killed by signal 6 (Aborted)"},
     ""},
    {"exit code 1, C",
     "exit1.c",
     CAnswersThen("#include <stdlib.h>\n", "    exit(1);\n"),
     kOneTest,
     {},
     1,
     {"\tExit code 1\n"},
     ""},
    {"exit code 137, C",
     "exit137.c",
     CAnswersThen("#include <stdlib.h>\n", "    exit(137);\n"),
     kOneTest,
     {},
     1,
     {"\tExit code 137\n"},
     ""},
    {"return 139, C++",
     "exit139.cpp",
     "int main() { return 139; }\n",
     kOneTest,
     {},
     1,
     {"\tExit code 139\n"},
     ""},
    {"exit code 152, C",
     "exit152.c",
     CAnswersThen("#include <stdlib.h>\n", "    exit(152);\n"),
     kOneTest,
     {},
     1,
     {"\tExit code 152\n"},
     ""},
    {"exit code 159, C",
     "exit159.c",
     CAnswersThen("#include <stdlib.h>\n", "    exit(159);\n"),
     kOneTest,
     {},
     1,
     {"\tExit code 159\n"},
     ""},
    {"exit code 255, C",
     "exit255.c",
     CAnswersThen("#include <stdlib.h>\n", "    exit(255);\n"),
     kOneTest,
     {},
     1,
     {"\tExit code 255\n"},
     ""},
    {"exit code 152, Python",
     "exit152.py",
     "import sys\nprint(3)\nsys.exit(152)\n",
     kOneTest,
     {},
     1,
     {"\tExit code 152\n"},
     ""},
    {"exit code 152, Java",
     "Main.java",
     JavaMain("        System.exit(152);\n"),
     kOneTest,
     {},
     1,
     {"\tExit code 152\n"},
     ""},
    {"a std::thread, C++",
     "thread.cpp",
     "#include <iostream>\n#include <thread>\nint main() { long a, b, sum = 0; std::cin >> a >> b;"
     " std::thread t([&] { sum = a + b; }); t.join(); std::cout << sum << '\\n'; }\n",
     kOneTest,
     {},
     0,
     {"test 1\tOK"},
     ""},
    {"a thread, Python",
     "thread.py",
     "import threading\na, b = map(int, input().split())\nsums = []\n"
     "t = threading.Thread(target=lambda: sums.append(a + b))\nt.start()\nt.join()\n"
     "print(sums[0])\n",
     kOneTest,
     {},
     0,
     {"test 1\tOK"},
     ""},
    {"a thread, Java",
     "Main.java",
     JavaMain(
         "        long[] sum = new long[1];\n        Thread t = new Thread(() -> sum[0] = a + b);\n"
         "        t.start(); t.join();\n        System.out.println(sum[0]);\n"),
     kOneTest,
     {},
     0,
     {"test 1\tOK"},
     ""},
    {"correct, Java",
     "Main.java",
     JavaMain("        System.out.println(a + b);\n"),
     kOneTest,
     {},
     0,
     {"test 1\tOK"},
     ""},
    {"wrong, Java",
     "Main.java",
     JavaMain("        System.out.println(a * b);\n"),
     kOneTest,
     {},
     1,
     {"test 1\tWrong answer"},
     ""},
    {"throwing, Java",
     "Main.java",
     JavaMain("        throw new IllegalStateException(\"no\");\n"),
     kOneTest,
     {},
     1,
     {"test 1\tRuntime error", "Exit code 1"},
     ""},
    {"out of memory, Java",
     "Main.java",
     JavaMain("        List<long[]> kept = new ArrayList<>();\n"
              "        for (;;) kept.add(new long[1 << 17]);\n"),
     kOneTest,
     {"--memory-limit", "128"},
     1,
     {"Memory limit 128 MiB exceeded"},
     ""},
    {"too slow, Java",
     "Main.java",
     JavaMain("        long n = 0;\n        for (;;) if (++n == 0) System.out.println(n);\n"),
     kOneTest,
     {"--time-limit", "0.5"},
     1,
     {"test 1\tTime limit"},
     ""},
    {"a compile error, Java",
     "Main.java",
     "public class Main { void f() { return 1; } }\n",
     kOneTest,
     {},
     1,
     {"Main.java:1:", "Compilation error"},
     ""},
    {"out of memory by doubling, C++",
     "grow.cpp",
     "#include <vector>\nint main() { std::vector<int> v; for (;;) v.push_back(1); }\n",
     kOneTest,
     {"--memory-limit", "128"},
     1,
     {"Memory limit 128 MiB exceeded"},
     ""},
    {"words of running out of memory, C",
     "words.c",
     "#include <stdio.h>\nint main(void) { fputs(\"std::bad_alloc: out of memory\\n\", stderr);"
     " return 1; }\n",
     kOneTest,
     {"--memory-limit", "128"},
     1,
     {"\tExit code 1\n"},
     ""},
    {"1 GiB of System V shared memory under 128 MiB, C",
     "shm.c",
     CAnswersThen("#include <string.h>\n#include <sys/shm.h>\n", kHoldSharedMemory),
     kOneTest,
     {"--memory-limit", "128"},
     1,
     {"\tExit code 1\n"},
     ""},
    {"memory files beside the heap under 128 MiB, Python",
     "memfd.py",
     test::kHoldMemoryFiles,
     kOneTest,
     {"--memory-limit", "128"},
     1,
     {"\tExit code 1\n"},
     ""},
    {"output of exactly the limit",
     "exact.c",
     PaddedSumC(LocalTestLimits::kOutputMiB << 20),
     kOneTest,
     {},
     0,
     {"test 1\tOK"},
     ""},
    {"output a byte past the limit",
     "past.c",
     PaddedSumC((LocalTestLimits::kOutputMiB << 20) + 1),
     kOneTest,
     {},
     1,
     {"Output limit 8 MiB exceeded"},
     ""},
    {"an inode flood in /tmp, C",
     "flood.c",
     CAnswersThen("#include <fcntl.h>\n#include <unistd.h>\n",
                  "    for (int i = 0; i < 10000000; ++i) {\n"
                  "        char name[64]; snprintf(name, sizeof name, \"/tmp/f%d\", i);\n"
                  "        int fd = open(name, O_WRONLY | O_CREAT, 0600);\n"
                  "        if (fd < 0) break;\n        close(fd);\n    }\n"),
     kOneTest,
     {},
     0,
     {"test 1\tOK"},
     ""},
    {"a lock on a file of /usr, C",
     "lock.c",
     "#include <stdio.h>\n#include <fcntl.h>\n#include <sys/file.h>\nint main(void) {\n"
     "    int fd = open(\"/usr/bin/true\", O_RDONLY);\n    struct flock range = {0};\n"
     "    range.l_type = F_RDLCK;\n"
     "    puts(flock(fd, LOCK_EX | LOCK_NB) == 0 || fcntl(fd, F_SETLK, &range) == 0 ? \"locked\""
     " : \"3\");\n}\n",
     kOneTest,
     {},
     0,
     {"test 1\tOK"},
     ""},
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

void CheckRuns(const TestCommandRun* begin, const TestCommandRun* end) {
    for (const TestCommandRun* row = begin; row != end; ++row) {
        const TestCommandRun& run = *row;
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

TEST_F(CliTestCommand, RunsASolutionOnItsOwnTests) {
    CheckRuns(std::begin(kRuns), std::end(kRuns));
}

TEST_F(CliTestCommand, TellsHowEachRunEnded) {
    CheckRuns(std::begin(kEnds), std::end(kEnds));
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
