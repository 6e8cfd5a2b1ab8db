/*
 * Runs the real server program on problem packages written into a temporary folder, and checks the
 * verdicts that reach contestants and the lines the server logs. The first test drives a table of
 * solutions through one server, each from its own team, so one start covers every package kind in
 * the table. The later tests start the server several times in one folder, changing the packages
 * or the contest file in between. What one start leaves in that folder decides how the next
 * behaves, so the order of starts, edits and scopes within a test matters.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "net/ServerSocket.h"
#include "support/ContestCli.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "tools/server/ContestConfig.h"

namespace kelvara::server {
namespace {

using namespace std::chrono_literals;
using test::ReadVerdict;

// A package: its files, each path below the package's folder with its content.
using Files = std::vector<std::pair<std::string, std::string>>;

void WritePackage(test::TempDir& dir, const std::string& name, const Files& files) {
    for (const auto& [path, content] : files) {
        const std::string file = name + "/" + path;
        // Makes each folder on the way, such as double/data/secret for data/secret/1.in, before
        // the file is written. Folders left by an earlier file of the same package are no error.
        std::filesystem::create_directories(std::filesystem::path(dir.File(file)).parent_path());
        dir.Write(file, content);
    }
}

// A contest file serving `problems` (its `problem = ...` lines) with the languages used
// here and `teams` teams t0, t1... whose code words are word-0, word-1...
std::string ContestFile(const std::string& problems, int teams) {
    // Port 0 lets the system pick a free port, so tests take the real one from the server's
    // "listening on" line. One test swaps the exact text "port = 0" for a taken port, so that
    // spelling must stay as it is.
    std::string conf =
        "listen = 127.0.0.1\nport = 0\nstart_in = 0\nmax_solutions_per_minute = 0\n"
        "judge_workers = 3\n" +
        problems +
        "compiler = c GNU C\nlanguage = c c\ncompiler = py Python 3\nlanguage = py python3\n"
        "compiler = java Java\nlanguage = java java\n";
    // The file holds CodeWordHashText of each word, while tests submit with the plain word. Team
    // number and word number must stay equal, as tests send word-0 to act as t0.
    for (int i = 0; i < teams; ++i) {
        conf += "team = t" + std::to_string(i) + " " +
                CodeWordHashText("word-" + std::to_string(i)) + "\n";
    }
    return conf;
}

// C code that spins until its own CPU clock reaches `seconds`, then answers `answer`.
std::string SpinningC(const std::string& seconds, const std::string& answer) {
    // Both arguments are pasted into the C source unescaped: "0.3" becomes clock() < 0.3 *
    // CLOCKS_PER_SEC, and an answer with a quote or backslash would break the string literal. CPU
    // time is counted, so a busy machine stretches the wall clock but not the work.
    return "#include <stdio.h>\n#include <time.h>\n"
           "int main(void) { while (clock() < " +
           seconds + " * CLOCKS_PER_SEC) {} puts(\"" + answer + "\"); return 0; }\n";
}

// The jury's side of an interactive problem: it sends the test's number and accepts
// twice that number back. A solution gone before it is sent the number is rejected.
// What print could not write would fail once more as Python exits (exit code 120, a
// broken validator), so a gone solution's pipe is swapped for /dev/null first.
constexpr const char* kDoublingInteractor =
    "import os, sys\n"
    "x = int(open(sys.argv[1]).read())\n"
    "try:\n"
    "    print(x, flush=True)\n"
    "except BrokenPipeError:\n"
    "    os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())\n"
    "    sys.exit(43)\n"
    "line = sys.stdin.readline()\n"
    "try:\n"
    "    sys.exit(42 if int(line) == 2 * x else 43)\n"
    "except ValueError:\n"
    "    sys.exit(43)\n";

// The interactor opens only the input file, so the .ans files hold just a line break. For the
// sample it sends 21 and exits with 42 if it reads 42 back; echoing 21 makes it exit with 43. The
// limit of 1 second is the one named in the reason expected from the slow row.
const Files kInteractive = {
    {"problem.yaml",
     "problem_format_version: 2023-07-draft\nname: Double\ntype: interactive\n"
     "limits:\n  time_limit: 1\n  memory: 256\n"},
    {"output_validator/interactor.py", kDoublingInteractor},
    {"data/sample/1.in", "21\n"},
    {"data/sample/1.ans", "\n"},
    {"data/secret/1.in", "5\n"},
    {"data/secret/1.ans", "\n"},
};

// The newer format with a float tolerance given to its tests' group.
const Files kFloat = {
    {"problem.yaml",
     "problem_format_version: 2023-07-draft\nname: Third\n"
     "limits:\n  time_limit: 1\n"},
    {"data/test_group.yaml", "output_validator_args: [float_tolerance, '1e-4']\n"},
    {"data/secret/1.in", "3\n"},
    {"data/secret/1.ans", "0.3333333333\n"},
};

// A legacy package whose validator is one source file: any even number is right.
const Files kOneFileValidator = {
    {"problem.yaml", "validation: custom\nlimits:\n  time_limit: 1\n"},
    {"output_validators/output_validator.cpp",
     "#include <iostream>\nint main() { long long n; if (!(std::cin >> n)) return 43;"
     " return n % 2 == 0 ? 42 : 43; }\n"},
    {"data/secret/1.in", "\n"},
    {"data/secret/1.ans", "\n"},
};

// No time limit anywhere: the accepted submission spins 0.3 s, so the limit found is
// 5 × 0.3 s rounded up: 2 s.
const Files kUntimed = {
    {"problem.yaml", "name: Untimed\n"},
    {"submissions/accepted/spin.c", SpinningC("0.3", "7")},
    {"data/secret/1.in", "\n"},
    {"data/secret/1.ans", "7\n"},
};

// The time limit is given outright here, as in the other packages of the table except kUntimed, so
// only that one makes the server time an accepted submission.
const Files kJava = {
    {"problem.yaml", "name: Greeting\nlimits:\n  time_limit: 4\n"},
    {"data/secret/1.in", "\n"},
    {"data/secret/1.ans", "hello\n"},
};

// One solution and the verdict it must get. The task is a problem name from the test's contest
// file, and the compiler is both a name listed by ContestFile and the extension of the source
// file. In the rows, result 0 goes with an accepted solution, 1 with one that has no main method,
// 2 with too slow, 4 with a crash and 6 with a rejected answer. The test is the number of the
// failed one, counted from 1, or 0 when no test failed.
struct Row {
    const char* name;
    const char* task;
    const char* compiler;
    std::string source;
    int result;
    int test;
    const char* reason;  // a part of the server's reason
};

// A row's index is also its team, so a new row needs no other change if its task and compiler are
// already in the contest file. In the float rows the tolerance is 0.0001: 0.33334 is about
// 0.000007 from the answer and passes, 0.334 is about 0.0007 away and fails. The row that waits
// for ever blocks on a second line while the interactor waits for its answer, so only a time limit
// can end it.
const Row kRows[] = {
    {"interactive, right", "i", "c",
     "#include <stdio.h>\nint main(void) { long long x; scanf(\"%lld\", &x);"
     " printf(\"%lld\\n\", 2 * x); return 0; }\n",
     0, 0, ""},
    {"interactive, wrong", "i", "py", "x = int(input())\nprint(x)\n", 6, 1, "rejected"},
    {"interactive, too slow", "i", "c",
     "#include <stdio.h>\nint main(void) { long long x; scanf(\"%lld\", &x);"
     " for (volatile long i = 0;; ++i) {} }\n",
     2, 1, "Time limit 1 s exceeded"},
    {"interactive, quits early", "i", "py", "pass\n", 6, 1, "rejected"},
    {"interactive, crashes first", "i", "c", "#include <stdlib.h>\nint main(void) { abort(); }\n",
     4, 1, "signal 6"},
    {"interactive, floods", "i", "c",
     "#include <stdio.h>\nint main(void) { for (;;) puts(\"1\"); }\n", 6, 1, "rejected"},
    {"interactive, waits for ever", "i", "py", "x = int(input())\ninput()\nprint(2 * x)\n", 2, 1,
     "Time limit"},
    {"float tolerance of the group, close", "f", "py", "print(0.33334)\n", 0, 0, ""},
    {"float tolerance of the group, far", "f", "py", "print(0.334)\n", 6, 1, ""},
    {"one-file validator, accepted", "v", "py", "print(4)\n", 0, 0, ""},
    {"one-file validator, rejected", "v", "py", "print(3)\n", 6, 1, "rejected"},
    // Twice the accepted submission's 0.3 s, well inside the 2 s found: its 3.5 s of wall
    // clock hold while every core is busy with other tests.
    {"a time limit found, within it", "m", "c", SpinningC("0.6", "7"), 0, 0, ""},
    {"a time limit found, past it", "m", "c", SpinningC("100", "7"), 2, 1,
     "Time limit 2 s exceeded"},
    {"Java, a class named Paul", "j", "java",
     "import java.util.*;\n/* class Fake { public static void main(String[] a) {} } */\n"
     "public class Paul {\n    static class Helper {}\n"
     "    public static void main(String[] args) { System.out.println(\"hello\"); }\n}\n",
     0, 0, ""},
    {"Java, no main method", "j", "java", "public class Solution {\n    static void help() {}\n}\n",
     1, 0, "No class in the source has a main method"},
};

// Serves all five packages at once, submits every row in parallel, then compares each row with
// both the client's output and the server's log. A second start in the same folder checks that the
// measured time limit was kept.
TEST(PackageFormats, EachSolutionGetsTheVerdictItsPackageDefines) {
    test::TempDir dir;
    // Set before any thread or server starts, because changing the environment is not safe while
    // another thread may read it.
    setenv("XDG_DATA_HOME", dir.File("history").c_str(), 1);
    WritePackage(dir, "double", kInteractive);
    WritePackage(dir, "third", kFloat);
    WritePackage(dir, "even", kOneFileValidator);
    WritePackage(dir, "untimed", kUntimed);
    WritePackage(dir, "greeting", kJava);
    dir.Write("contest.conf",
              ContestFile("problem = i double\nproblem = f third\nproblem = v even\n"
                          "problem = m untimed\nproblem = j greeting\n",
                          static_cast<int>(std::size(kRows))));
    std::string port;
    {
        // The block ends this object's life before the second server is started on the same folder
        // and contest file.
        test::BackgroundProcess server({KELVARA_SERVER_PATH, "contest.conf"}, dir.Path());
        // The wait also covers the timing of the untimed package's submission. The task lines
        // checked below are expected to be in the log by the time this line appears.
        port = test::ServingPort(server.WaitForLine("listening on", 60s));
        ASSERT_FALSE(port.empty()) << server.ErrorOutput();
        EXPECT_NE(server.ErrorOutput().find("task m is judged: Untimed, 1 tests from"),
                  std::string::npos);
        // The text stops after the multiplication sign because the measured time varies from run
        // to run.
        EXPECT_NE(server.ErrorOutput().find("time limit 2 s (found from the package: 5 × "),
                  std::string::npos)
            << server.ErrorOutput();
        EXPECT_NE(server.ErrorOutput().find("2023-07-draft, interactive"), std::string::npos)
            << server.ErrorOutput();

        // Sized before any thread starts and never resized, so each thread can write its own
        // element without a lock.
        std::vector<test::ProcessResult> results(std::size(kRows));
        std::vector<std::thread> teams;
        for (std::size_t i = 0; i < std::size(kRows); ++i) {
            // The index keeps the sources apart in the shared folder. The class Paul, for example,
            // is sent as solution-13.java, so its file name does not match its public class.
            const std::string file = "solution-" + std::to_string(i) + "." + kRows[i].compiler;
            dir.Write(file, kRows[i].source);
            // The index and file name are copied, since the loop changes the one and destroys the
            // other while the thread runs. The rest is taken by reference and outlives the join
            // below.
            teams.emplace_back([&, i, file] {
                results[i] = test::SubmitWithCli(port, "word-" + std::to_string(i), dir.Path(),
                                                 file, kRows[i].task, kRows[i].compiler);
            });
        }
        // All threads are joined before any result is read. No ASSERT may stand between their
        // start and this line: it would return from the test, and destroying a running std::thread
        // ends the whole program.
        for (std::thread& team : teams) team.join();
        for (std::size_t i = 0; i < std::size(kRows); ++i) {
            const Row& row = kRows[i];
            SCOPED_TRACE(row.name);
            // This variable does not hide the namespace in test::JudgedLine below, because a name
            // before :: is looked up only among namespaces and types.
            int result = -1, test = -1;
            ASSERT_TRUE(ReadVerdict(results[i].out, result, test))
                << results[i].out << results[i].err;
            EXPECT_EQ(result, row.result) << results[i].out;
            EXPECT_EQ(test, row.test) << results[i].out;
            // Several rows share a task, but each has its own team, so team and task together pick
            // out one solution.
            const std::string line = test::JudgedLine(server, "t" + std::to_string(i), row.task);
            ASSERT_FALSE(line.empty()) << server.ErrorOutput();
            EXPECT_NE(line.find(row.reason), std::string::npos) << line;
        }
        EXPECT_EQ(server.ErrorOutput().find("cannot judge"), std::string::npos)
            << server.ErrorOutput();
    }
    // A second start reuses the limit found: nothing is measured again.
    test::BackgroundProcess again({KELVARA_SERVER_PATH, "contest.conf"}, dir.Path());
    ASSERT_NE(again.WaitForLine("listening on", 60s), "") << again.ErrorOutput();
    // The wording differs from the first start, "found at the contest's first start" in place of
    // "found from the package", which shows that the limit was remembered.
    EXPECT_NE(again.ErrorOutput().find("time limit 2 s (found at the contest's first start: 5 × "),
              std::string::npos)
        << again.ErrorOutput();
    EXPECT_EQ(again.ErrorOutput().find("accepted submissions are run"), std::string::npos)
        << again.ErrorOutput();
}

// A start of the server on the folder's contest.conf that must fail.
test::ProcessResult FailedStart(test::TempDir& dir, const std::vector<std::string>& extra = {}) {
    // Options go before the contest file's name. Nothing is checked here: callers must look at the
    // exit code and error text themselves.
    std::vector<std::string> argv = {KELVARA_SERVER_PATH};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back("contest.conf");
    return test::RunProcess(argv, "", dir.Path(), 60s);
}

// Puts three packages with different defects in one contest and expects a single start to report
// them all, then serves one of them as pass-fail.
TEST(PackageFormats, EveryBrokenPackageIsNamedInOneStart) {
    test::TempDir dir;
    // All three packages share these tests and differ only in problem.yaml, so each refusal must
    // come from that file.
    const Files test = {{"data/secret/1.in", "\n"}, {"data/secret/1.ans", "1\n"}};
    Files scoring = test, unvalidated = test, future = test;
    scoring.push_back({"problem.yaml", "type: scoring\nlimits:\n  time_limit: 1\n"});
    unvalidated.push_back({"problem.yaml", "validation: custom\nlimits:\n  time_limit: 1\n"});
    future.push_back({"problem.yaml", "problem_format_version: 2031-01\n"});
    WritePackage(dir, "scoring", scoring);
    WritePackage(dir, "unvalidated", unvalidated);
    WritePackage(dir, "future", future);
    dir.Write("contest.conf", ContestFile("problem = a scoring\nproblem = b unvalidated\n"
                                          "problem = c future\n",
                                          1));
    const test::ProcessResult refused = FailedStart(dir);
    EXPECT_EQ(refused.exitCode, 1);
    // Each piece is sought by itself, so the order and layout of the message are free to change.
    for (const char* said :
         {"3 judged tasks cannot be judged", "task a: ", "type: scoring is not judged here",
          "task b: ", "output_validators is missing",
          "task c: ", "problem_format_version 2031-01 is not read here"}) {
        EXPECT_NE(refused.err.find(said), std::string::npos) << said << " in " << refused.err;
    }

    // Judged pass-fail as the contest file says: the scoring is left aside, by name.
    dir.Write("contest.conf", ContestFile("problem = a scoring pass-fail\n", 1));
    // The scoring package is the same on disk as in the refused start; only the word pass-fail in
    // the contest file is new.
    test::BackgroundProcess server({KELVARA_SERVER_PATH, "contest.conf"}, dir.Path());
    const std::string port = test::ServingPort(server.WaitForLine("listening on", 60s));
    ASSERT_FALSE(port.empty()) << server.ErrorOutput();
    EXPECT_NE(server.ErrorOutput().find("task a is judged pass-fail, leaving aside "),
              std::string::npos)
        << server.ErrorOutput();
    dir.Write("one.py", "print(1)\n");
    int result = -1, number = -1;
    const test::ProcessResult sent =
        test::SubmitWithCli(port, "word-0", dir.Path(), "one.py", "a", "py");
    ASSERT_TRUE(ReadVerdict(sent.out, result, number)) << sent.out << sent.err;
    EXPECT_EQ(result, 0) << sent.out;
}

// A package that loses data/secret while it is served, and again before a restart: no
// solution is judged on the sample alone, and the start says what changed.
TEST(PackageFormats, APackageIsNeverJudgedOnFewerTestsThanItHad) {
    test::TempDir dir;
    setenv("XDG_DATA_HOME", dir.File("history").c_str(), 1);
    // Right on the sample, too slow on the secret test.
    WritePackage(dir, "twice",
                 {{"problem.yaml", "limits:\n  time_limit: 1\n"},
                  {"data/sample/1.in", "1\n"},
                  {"data/sample/1.ans", "2\n"},
                  {"data/secret/1.in", "1000000000000\n"},
                  {"data/secret/1.ans", "2000000000000\n"}});
    dir.Write("contest.conf", ContestFile("problem = 1 twice\n", 2));
    // For the sample's 1 the loop runs once and prints 2. For the secret test it needs
    // 1000000000000 rounds, far more than 1 second allows, and the volatile counter keeps the
    // compiler from removing them.
    dir.Write("twice.c",
              "#include <stdio.h>\nint main(void) { long long n, s = 0; scanf(\"%lld\", &n);"
              " for (volatile long long i = 0; i < n; ++i) s += 2; printf(\"%lld\\n\", s); return "
              "0; }\n");
    // Both paths lie in the same temporary folder, so a rename moves the tests in one step, and
    // the new place is outside the package.
    const std::string secret = dir.File("twice/data/secret");
    const std::string moved = dir.File("moved-secret");
    {
        test::BackgroundProcess server({KELVARA_SERVER_PATH, "contest.conf"}, dir.Path());
        const std::string port = test::ServingPort(server.WaitForLine("listening on", 60s));
        ASSERT_FALSE(port.empty()) << server.ErrorOutput();
        // Moved only once the server is listening, so it started with both tests and must notice
        // the loss while serving.
        std::filesystem::rename(secret, moved);
        const test::ProcessResult sent =
            test::SubmitWithCli(port, "word-0", dir.Path(), "twice.c", "1", "c", 5);
        int result = -1, number = -1;
        // The sample alone would accept this program, so any verdict here would mean that the
        // missing test was passed over.
        EXPECT_FALSE(ReadVerdict(sent.out, result, number))
            << "judged on the sample alone: " << sent.out;
        // Waiting for this line first lets the checks below read a log that already holds the
        // server's decision.
        EXPECT_NE(server.WaitForLine("is judged no more", 10s), "") << server.ErrorOutput();
        EXPECT_NE(server.ErrorOutput().find("twice/data/secret/1.in is gone from its package"),
                  std::string::npos)
            << server.ErrorOutput();
        EXPECT_EQ(server.ErrorOutput().find("judged: OK"), std::string::npos)
            << server.ErrorOutput();
    }
    // The secret folder is still moved away, so this start finds one test, the sample, where the
    // first start had two.
    const test::ProcessResult refused = FailedStart(dir);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("changed since the contest's first start (2 tests then, 1 now: "
                               "data/secret/1 is gone)"),
              std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("--accept-changed-packages"), std::string::npos) << refused.err;

    // Put back, the waiting solution is judged on every test.
    std::filesystem::rename(moved, secret);
    test::BackgroundProcess server({KELVARA_SERVER_PATH, "contest.conf"}, dir.Path());
    // Nobody submits again, so this line can only concern the solution sent to the first server.
    // The sample is test 1 and passes; the secret test is test 2, where the time runs out.
    const std::string judged = server.WaitForLine("(team t0, task 1) judged: ", 60s);
    EXPECT_NE(judged.find("Time limit exceeded on test 2"), std::string::npos)
        << server.ErrorOutput();
}

// Goes through four starts in one folder: one that records the package, one refused after an edit,
// one with the option that accepts the change, and one without it.
TEST(PackageFormats, AChangedPackageIsJudgedAsItIsNowWhenTheOperatorSaysSo) {
    test::TempDir dir;
    WritePackage(dir, "one",
                 {{"problem.yaml", "limits:\n  time_limit: 1\n"},
                  {"data/secret/1.in", "\n"},
                  {"data/secret/1.ans", "1\n"}});
    dir.Write("contest.conf", ContestFile("problem = 1 one\n", 1));
    {
        test::BackgroundProcess server({KELVARA_SERVER_PATH, "contest.conf"}, dir.Path());
        ASSERT_NE(server.WaitForLine("listening on", 60s), "") << server.ErrorOutput();
    }
    // One answer is changed and one test is added, so the refusal has to name both kinds of
    // difference.
    dir.Write("one/data/secret/1.ans", "2\n");
    dir.Write("one/data/secret/2.in", "\n");
    dir.Write("one/data/secret/2.ans", "2\n");
    const test::ProcessResult refused = FailedStart(dir);
    EXPECT_NE(refused.err.find("1 tests then, 2 now: data/secret/1.ans changed, data/secret/2 is "
                               "new"),
              std::string::npos)
        << refused.err;
    {
        test::BackgroundProcess server(
            {KELVARA_SERVER_PATH, "--accept-changed-packages", "contest.conf"}, dir.Path());
        ASSERT_NE(server.WaitForLine("listening on", 60s), "") << server.ErrorOutput();
        EXPECT_NE(server.ErrorOutput().find("it is judged as it is now"), std::string::npos)
            << server.ErrorOutput();
    }
    // Kept as it is now: the next start needs no word.
    test::BackgroundProcess server({KELVARA_SERVER_PATH, "contest.conf"}, dir.Path());
    EXPECT_NE(server.WaitForLine("listening on", 60s), "") << server.ErrorOutput();
}

// Only a served contest keeps its packages: a start that fails on its port leaves the
// operator free to mend the tests before the real first start.
TEST(PackageFormats, AStartThatFailsKeepsNoRecordOfThePackages) {
    test::TempDir dir;
    WritePackage(dir, "one",
                 {{"problem.yaml", "limits:\n  time_limit: 1\n"},
                  {"data/secret/1.in", "\n"},
                  {"data/secret/1.ans", "1\n"}});
    // Holds a port chosen by the system for the rest of the test, so the first start must find it
    // taken.
    ServerSocket taken(0, "127.0.0.1", 1);
    ASSERT_TRUE(taken.IsValid());
    std::string conf = ContestFile("problem = 1 one\n", 1);
    // Only the written file gets the taken port; conf keeps port 0 for the second start, which
    // therefore does not collide with the socket still open.
    dir.Write("contest.conf", std::regex_replace(conf, std::regex("port = 0"),
                                                 "port = " + std::to_string(taken.LocalPort())));
    const test::ProcessResult refused = FailedStart(dir);
    EXPECT_NE(refused.err.find("cannot listen"), std::string::npos) << refused.err;

    // Had the failed start recorded the package, this edited answer would make the next start
    // refuse it as changed, as in the test above. Reaching "listening on" without the accepting
    // option shows that no record was kept.
    dir.Write("one/data/secret/1.ans", "2\n");
    dir.Write("contest.conf", conf);
    test::BackgroundProcess server({KELVARA_SERVER_PATH, "contest.conf"}, dir.Path());
    EXPECT_NE(server.WaitForLine("listening on", 60s), "") << server.ErrorOutput();
}

}  // namespace
}  // namespace kelvara::server
