/*
 * Runs the terminal client as a child process, mostly against a demo server, and judges it by its
 * exit code and by text in its output. The table-driven test writes a contest and its files to a
 * temporary directory, starts the server there, learns the port from its log line and then runs
 * one command. The other tests cover a server killed under a watching client, a missing address,
 * terminal echo after a signal, and the process helper itself. Where a server is used, the client
 * starts after the server's listening line has been seen.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "net/ServerSocket.h"
#include "support/Process.h"
#include "support/RawClient.h"
#include "support/TempDir.h"
#include "tools/server/ContestConfig.h"

namespace kelvara {
namespace {

using namespace std::chrono_literals;

// A generous bound: a command takes a few receive passes of about a second each.
constexpr std::chrono::milliseconds kCommandLimit = 60s;

// One command line and what it must give. Each entry of out and err has to occur somewhere in its
// stream, in no particular order; an empty list demands nothing.
struct CliScenario {
    const char* name;
    int contestLength;  // seconds
    bool iniFile;       // host and port from ini.txt instead of --host/--port
    std::vector<std::string> args;
    std::string codeWord;  // standard input
    int exitCode;
    std::vector<std::string> out;  // parts of standard output
    std::vector<std::string> err;  // parts of standard error
};

// Names the scenario in test listings instead of dumping its bytes.
void PrintTo(const CliScenario& scenario, std::ostream* os) {
    *os << scenario.name;
}

// Port 0 makes the system choose a free port, and the caller reads the number from the server's
// log. The marker line turns wrong.cpp, whose text contains WRONG-ANSWER, into result 6 on test 4,
// which the client prints as "Wrong answer на тесте 4".
std::string Contest(int length) {
    return "listen = 127.0.0.1\nport = 0\nstart_in = 0\nlength = " + std::to_string(length) +
           "\njudge_delay_ms = 100\n"
           "team = alpha " +
           server::CodeWordHashText("alpha-2026") +
           "\n"
           "task = 1 Сумма двух чисел\ntask = 2 Произведение\n"
           "compiler = gcc GNU C++ 12\ncompiler = fpc Free Pascal\n"
           "marker = WRONG-ANSWER 6 4\n";
}

class CliEndToEnd : public ::testing::TestWithParam<CliScenario> {};

TEST_P(CliEndToEnd, Scenario) {
    const CliScenario& s = GetParam();
    test::TempDir dir;
    // What a submit records goes to a history of the test's own.
    setenv("XDG_DATA_HOME", dir.File("data").c_str(), 1);
    dir.Write("contest.conf", Contest(s.contestLength));
    dir.Write("ok.cpp", "int main() { return 0; }\n");
    dir.Write("wrong.cpp", "// WRONG-ANSWER\n");
    test::BackgroundProcess server({KELVARA_SERVER_PATH, "contest.conf"}, dir.Path());
    const std::string line = server.WaitForLine("listening on", 10s);
    std::smatch port;
    ASSERT_TRUE(std::regex_search(line, port, std::regex(":([0-9]+);"))) << server.ErrorOutput();

    std::filesystem::create_directory(dir.File("folder"));
    // One byte over the limit of 12582909 that submit_too_large expects in the message.
    dir.Write("huge.cpp", std::string(12582910, 'x'));

    std::vector<std::string> argv = {KELVARA_CLI_PATH};
    if (s.iniFile) {
        // A port above 65535 in ini.txt still reaches the server by its low 16 bits.
        const bool over = std::string(s.name).find("above_65535") != std::string::npos;
        // With a real port of 40123 the file gets 105659, whose low 16 bits are 40123 again.
        const long value = std::stol(port[1].str()) + (over ? 0x10000 : 0);
        dir.Write("ini.txt", "127.0.0.1\n" + std::to_string(value) + "\n");
    } else {
        argv.insert(argv.end(), {"--host", "127.0.0.1", "--port", port[1].str()});
    }
    argv.insert(argv.end(), s.args.begin(), s.args.end());
    const test::ProcessResult result =
        test::RunProcess(argv, s.codeWord, dir.Path(), kCommandLimit);
    EXPECT_EQ(result.exitCode, s.exitCode) << "out: " << result.out << "\nerr: " << result.err;
    for (const auto& part : s.out) {
        EXPECT_NE(result.out.find(part), std::string::npos)
            << "missing: " << part << "\nout: " << result.out;
    }
    for (const auto& part : s.err) {
        EXPECT_NE(result.err.find(part), std::string::npos)
            << "missing: " << part << "\nerr: " << result.err;
    }
    EXPECT_EQ(result.out.find("Parsed header"), std::string::npos) << "no trace on standard output";
}

// Exit code 0 stands for an accepted solution or a finished command, 1 for a solution judged
// wrong, 2 for a command that could not be carried out. The correct code word ends in a line feed,
// in CR LF or in nothing, and all three forms must log in. watch_until_the_end has a contest of 4
// seconds, because watch runs until the contest is over and 3600 seconds would exceed
// kCommandLimit.
const CliScenario kScenarios[] = {
    {"tasks",
     3600,
     false,
     {"tasks"},
     "alpha-2026\n",
     0,
     {"1\tСумма двух чисел\n2\tПроизведение\n"},
     {}},
    {"compilers_from_ini_file",
     3600,
     true,
     {"compilers"},
     "alpha-2026\r\n",
     0,
     {"gcc\tGNU C++ 12\nfpc\tFree Pascal\n"},
     {}},
    {"submit_ok",
     3600,
     false,
     {"submit", "ok.cpp", "--task", "1", "--compiler", "gcc"},
     "alpha-2026",
     0,
     {"Программа поставлена в очередь на проверку!", "Результат: OK"},
     {}},
    {"submit_wrong_answer",
     3600,
     false,
     {"submit", "wrong.cpp", "--task", "2", "--compiler", "fpc"},
     "alpha-2026\n",
     1,
     {"Результат: Wrong answer на тесте 4"},
     {}},
    {"submit_unknown_task",
     3600,
     false,
     {"submit", "ok.cpp", "--task", "7", "--compiler", "gcc"},
     "alpha-2026\n",
     2,
     {},
     {"unknown task \"7\" (the contest has: 1, 2)"}},
    {"submit_unknown_compiler",
     3600,
     false,
     {"submit", "ok.cpp", "--task", "1", "--compiler", "cobol"},
     "alpha-2026\n",
     2,
     {},
     {"unknown compiler \"cobol\""}},
    {"submit_unreadable_file",
     3600,
     false,
     {"submit", "missing.cpp", "--task", "1", "--compiler", "gcc"},
     "alpha-2026\n",
     2,
     {},
     {"cannot read missing.cpp"}},
    {"wrong_code_word",
     3600,
     false,
     {"tasks"},
     "not-the-word\n",
     2,
     {},
     {"Неверное кодовое слово"}},
    {"watch_until_the_end",
     4,
     false,
     {"watch"},
     "alpha-2026\n",
     0,
     {"Logged in\n", "Олимпиада началась\n", "Список задач получен\n", "  1\tСумма двух чисел\n",
      "Олимпиада закончилась\n"},
     {}},
    {"submit_a_directory",
     3600,
     false,
     {"submit", "folder", "--task", "1", "--compiler", "gcc"},
     "alpha-2026\n",
     2,
     {},
     {"cannot read folder: not a regular file"}},
    {"submit_too_large",
     3600,
     false,
     {"submit", "huge.cpp", "--task", "1", "--compiler", "gcc"},
     "alpha-2026\n",
     2,
     {},
     {"solution too large: 12582910 bytes, at most 12582909"}},
    {"port_above_65535_in_ini_file",
     3600,
     true,
     {"tasks"},
     "alpha-2026\n",
     0,
     {"1\tСумма двух чисел\n"},
     {"warning: port ", " in ini.txt is outside 1 to 65535; using "}},
    {"usage_error", 3600, false, {"submit", "ok.cpp"}, "", 2, {}, {"usage: kelvara-cli"}},
    {"timeout_is_not_for_watch",
     3600,
     false,
     {"--timeout", "5", "watch"},
     "",
     2,
     {},
     {"--timeout is for the other commands"}},
};

// The returned name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores; gtest rejects a hyphen.
INSTANTIATE_TEST_SUITE_P(Cli, CliEndToEnd, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

// The demo server killed in the middle of the contest and started again on its
// database: watch says it reconnects, is in again with the lists moments after the
// server's return, and prints the verdict of the solution sent before the kill once;
// with --no-reconnect it ends at the loss instead.
TEST(CliEndToEnd, WatchComesBackWhenTheServerDoes) {
    for (const bool reconnect : {true, false}) {
        SCOPED_TRACE(reconnect ? "reconnecting" : "--no-reconnect");
        test::TempDir dir;
        // Binding to port 0 finds a free port, and the temporary socket is gone at the end of the
        // statement, which leaves the number to the server. It must be fixed in advance, since the
        // restarted server has to come back at the address watch was given.
        const std::uint16_t port = ServerSocket(0, "127.0.0.1").LocalPort();
        // The judging delay of 1500 ms leaves the solution unjudged at the kill, which follows
        // right after the server's answer to it, so the verdict is left to the second server.
        dir.Write("contest.conf",
                  "listen = 127.0.0.1\nport = " + std::to_string(port) +
                      "\nstart_in = 0\njudge_delay_ms = 1500\nstandings_port = 0\nteam = alpha " +
                      server::CodeWordHashText("alpha-2026") +
                      "\ntask = 1 Sum\ncompiler = gcc GNU C++\n");
        const std::vector<std::string> serverCommand = {KELVARA_SERVER_PATH, "contest.conf"};
        auto demo = std::make_unique<test::BackgroundProcess>(serverCommand, dir.Path());
        ASSERT_NE(demo->WaitForLine("listening on", 10s), "");
        // Standard output to standard error, which the helper reads line by line.
        test::BackgroundProcess watch(
            {"/bin/sh", "-c",
             "echo alpha-2026 | exec " KELVARA_CLI_PATH " --host 127.0.0.1 --port " +
                 std::to_string(port) + (reconnect ? "" : " --no-reconnect") + " watch 1>&2"},
            dir.Path());
        ASSERT_NE(watch.WaitForLine("  gcc\tGNU C++", 10s), "") << watch.ErrorOutput();
        {
            // A separate connection of the same team sends the solution, so watch has to print a
            // verdict for something it did not send itself. Waiting for each answer keeps the
            // order: login, solution, kill.
            test::RawClient team(port);
            team.Send("LOGIN team ARENIKA/1.0\nPassword: alpha-2026\n\n");
            ASSERT_TRUE(team.WaitFor(" 209 "));
            team.Send(test::TaskRequest("1", "gcc", "int main() {}"));
            ASSERT_TRUE(team.WaitFor(" 101 "));
        }
        demo->Stop(SIGKILL);
        ASSERT_NE(watch.WaitForLine("Соединение с сервером потеряно", 10s), "");
        if (!reconnect) {
            const std::optional<int> status = watch.WaitForExit(10s);
            ASSERT_TRUE(status.has_value());
            EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 2) << *status;
            EXPECT_EQ(watch.ErrorOutput().find("Reconnecting"), std::string::npos);
            continue;
        }
        EXPECT_NE(watch.WaitForLine("Reconnecting in 1 s (attempt 1)", 10s), "");
        // Same directory and configuration, hence the same port and the data the first server
        // left. The new process starts before the old object is destroyed, which works because
        // Stop has already ended the first server.
        demo = std::make_unique<test::BackgroundProcess>(serverCommand, dir.Path());
        ASSERT_NE(demo->WaitForLine("listening on", 10s), "");
        EXPECT_NE(watch.WaitForLine("  gcc\tGNU C++", 3s), "") << watch.ErrorOutput();
        ASSERT_NE(watch.WaitForLine("Результат тестирования", 10s), "") << watch.ErrorOutput();
        // The sleep and the wait for a line that never comes give a repeated verdict about one
        // second to show up before the count.
        std::this_thread::sleep_for(500ms);
        watch.WaitForLine("no such line", 500ms);  // reads what came meanwhile
        const std::string printed = watch.ErrorOutput();
        std::size_t verdicts = 0;
        for (std::size_t at = printed.find("Результат тестирования"); at != std::string::npos;
             at = printed.find("Результат тестирования", at + 1)) {
            ++verdicts;
        }
        EXPECT_EQ(verdicts, 1u) << printed;
    }
}

TEST(CliEndToEnd, NoIniFileAndNoAddress) {
    test::TempDir dir;
    // The client works in the empty directory, so it finds no ini.txt, and no option names a
    // server.
    const test::ProcessResult result =
        test::RunProcess({KELVARA_CLI_PATH, "tasks"}, "x\n", dir.Path(), 10000ms);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("Can not open ini.txt file"), std::string::npos) << result.err;
}

TEST(CliEndToEnd, InterruptAtTheHiddenPromptGivesTheTerminalItsEchoBack) {
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    test::TempDir dir;
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        termios before{};
        ASSERT_EQ(::tcgetattr(slave, &before), 0);
        // Without echo at the start the later checks would mean nothing. Both passes share one
        // terminal, so the SIGTERM pass also tests what the SIGINT pass left behind.
        ASSERT_TRUE(before.c_lflag & ECHO);
        test::BackgroundProcess cli(
            {KELVARA_CLI_PATH, "--host", "127.0.0.1", "--port", "9", "tasks"}, dir.Path(), slave);
        // Echo goes off once the prompt is out and the program waits for the code word.
        termios during{};
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        // Polls every 10 ms until echo is off or 10 seconds have passed; the assertion after the
        // loop tells the two apart.
        do {
            std::this_thread::sleep_for(10ms);
            ASSERT_EQ(::tcgetattr(slave, &during), 0);
        } while ((during.c_lflag & ECHO) && std::chrono::steady_clock::now() < deadline);
        ASSERT_FALSE(during.c_lflag & ECHO) << "the code word is typed unseen";
        const int status = cli.Stop(signal);
        // The program has to die of the signal itself: restoring echo and then leaving with an
        // exit code, even 130, would fail here.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        termios after{};
        ASSERT_EQ(::tcgetattr(slave, &after), 0);
        EXPECT_TRUE(after.c_lflag & ECHO) << "echo is back after the program ended";
    }
    ::close(master);
    ::close(slave);
}

TEST(ProcessHelper, AChildThatTakesNoInputCannotEndTheTest) {
    test::TempDir dir;
    // Far more than a pipe holds: the writes meet a child that has already ended.
    const std::string input(4 * 1024 * 1024, 'i');
    // The child never reads its input. Writing to a pipe without a reader raises SIGPIPE, which by
    // default ends the writer, here the test program; RunProcess has to survive that and still
    // report exit code 0.
    const test::ProcessResult ended = test::RunProcess({"/bin/true"}, input, dir.Path(), 10s);
    EXPECT_EQ(ended.exitCode, 0);
    // A child that reads everything and writes it back: neither side waits on the other.
    const test::ProcessResult echoed = test::RunProcess({"/bin/cat"}, input, dir.Path(), 10s);
    EXPECT_EQ(echoed.exitCode, 0);
    // EXPECT_EQ would print both strings, 4 MiB each, on a mismatch.
    EXPECT_TRUE(echoed.out == input);
}

}  // namespace
}  // namespace kelvara
