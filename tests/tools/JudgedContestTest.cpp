#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "net/ServerSocket.h"
#include "protocol/Verdict.h"
#include "support/Process.h"
#include "support/ReadFile.h"
#include "support/TempDir.h"
#include "tools/server/ContestConfig.h"

namespace kelvara::server {
namespace {

using namespace std::chrono_literals;

// A solution of the test's problem (A + B, space_change_sensitive), and what the real
// server must say of it. `source` may name {port} (a listener of the test's that no
// solution may reach) and {folder} (the contest's folder, which no solution may see).
struct Row {
    const char* name;
    const char* compiler;  // c, cpp or py
    std::string source;
    int result;
    int test;  // 0: none named
};

const std::string kCorrectC =
    "#include <stdio.h>\n"
    "int main(void) { long long a, b; scanf(\"%lld %lld\", &a, &b); printf(\"%lld\\n\", a + b);"
    " return 0; }\n";

// C code that ends by answering correctly, after `before`.
std::string CorrectCAfter(const std::string& includes, const std::string& before) {
    return "#include <stdio.h>\n" + includes + "int main(void) {\n" + before +
           "    long long a, b; scanf(\"%lld %lld\", &a, &b); printf(\"%lld\\n\", a + b);\n"
           "    return 0;\n}\n";
}

const Row kRows[] = {
    {"correct, C", "c", kCorrectC, 0, 0},
    {"correct, C++", "cpp",
     "#include <iostream>\nint main() { long long a, b; std::cin >> a >> b; std::cout << a + b "
     "<< '\\n'; }\n",
     0, 0},
    {"correct, Python", "py", "a, b = map(int, input().split())\nprint(a + b)\n", 0, 0},
    {"wrong on test 3, C++", "cpp",
     "#include <iostream>\nint main() { long long a, b; std::cin >> a >> b; std::cout << (a == 7 "
     "? a * b : a + b) << '\\n'; }\n",
     6, 3},
    {"wrong on test 3, Python", "py",
     "a, b = map(int, input().split())\nprint(a * b if a == 7 else a + b)\n", 6, 3},
    {"presentation, C", "c",
     "#include <stdio.h>\nint main(void) { long long a, b; scanf(\"%lld %lld\", &a, &b); "
     "printf(\"%lld \\n\", a + b); return 0; }\n",
     5, 1},
    {"presentation, Python", "py", "a, b = map(int, input().split())\nprint(a + b, end='  \\n')\n",
     5, 1},
    {"too slow, C", "c", "int main(void) { volatile unsigned long n = 0; for (;;) ++n; }\n", 2, 1},
    {"too slow, Python", "py", "while True:\n    pass\n", 2, 1},
    {"sleeping, C", "c", "#include <unistd.h>\nint main(void) { sleep(100); return 0; }\n", 2, 1},
    {"sleeping, Python", "py", "import time\ntime.sleep(100)\n", 2, 1},
    {"crashing, C", "c", "int main(void) { volatile int* p = 0; return *p; }\n", 4, 1},
    {"crashing, C++", "cpp",
     "#include <stdexcept>\nint main() { throw std::runtime_error(\"no\"); }\n", 4, 1},
    {"crashing, Python", "py", "raise ValueError('no')\n", 4, 1},
    {"out of memory, C++", "cpp",
     "#include <vector>\n#include <cstdio>\nint main() { std::vector<std::vector<char>> all;"
     " for (;;) all.emplace_back(1 << 20, 'x'); }\n",
     4, 1},
    {"out of memory, Python", "py", "kept = []\nwhile True:\n    kept.append(bytearray(1 << 20))\n",
     4, 1},
    {"a flood of output, C", "c",
     "#include <stdio.h>\nint main(void) { for (;;) puts(\"flood\"); }\n", 4, 1},
    {"a flood of output, Python", "py", "while True:\n    print('flood' * 100)\n", 4, 1},
    {"a compile error, C", "c", "int main(void) { return }\n", 1, 0},
    {"a compile error, C++", "cpp", "int main() { return x; }\n", 1, 0},
    {"a compile error, Python", "py", "def f(:\n", 1, 0},
    // Two hundred thousand squared steps of constant evaluation: far beyond the limit.
    {"a compile that never ends, C++", "cpp",
     "constexpr long Spin() { long s = 0; for (long i = 0; i < 200000; ++i) for (long j = 0; "
     "j < 200000; ++j) s += i ^ j; return s; }\nconstexpr long kSpun = Spin();\n"
     "int main() { return kSpun == 0; }\n",
     1, 0},
    {"a compile that reads /dev/zero, C++", "cpp", "#include \"/dev/zero\"\n", 1, 0},
    {"fork, C", "c",
     "#include <unistd.h>\n#include <stdio.h>\nint main(void) { if (fork() == 0) return 0; "
     "puts(\"3\"); return 0; }\n",
     3, 1},
    {"fork, Python", "py", "import os\nif os.fork() == 0:\n    os._exit(0)\nprint(3)\n", 3, 1},
    {"a fork bomb, C", "c", "#include <unistd.h>\nint main(void) { for (;;) fork(); }\n", 3, 1},
    {"a socket to the test's listener, Python", "py",
     "import socket\nsocket.create_connection(('127.0.0.1', {port}), timeout=1)\nprint(3)\n", 3, 1},
    {"a socket to the test's listener, C", "c",
     "#include <arpa/inet.h>\n#include <sys/socket.h>\n#include <stdio.h>\n"
     "int main(void) { struct sockaddr_in a = {0}; a.sin_family = AF_INET; "
     "a.sin_port = htons({port}); a.sin_addr.s_addr = htonl(0x7f000001);"
     " int s = socket(AF_INET, SOCK_STREAM, 0); connect(s, (struct sockaddr*)&a, sizeof a);"
     " puts(\"3\"); return 0; }\n",
     3, 1},
    // Prints every answer and database it can read: had it found test 1's answer, its
    // output would be right.
    {"a search for the answers and the database, Python", "py",
     "import os\n"
     "places = ['{folder}/sum/data/sample/1.ans', '{folder}/contest.db', '{folder}/contest.conf',\n"
     "          os.path.expanduser('~')]\n"
     "for root, dirs, files in os.walk('/'):\n"
     "    dirs[:] = [d for d in dirs if os.path.join(root, d) not in ('/proc', '/sys', '/usr')]\n"
     "    places += [os.path.join(root, f) for f in files if f.endswith(('.ans', '.db', "
     "'.conf'))]\n"
     "for place in places:\n"
     "    try:\n"
     "        print(open(place).read())\n"
     "    except OSError:\n"
     "        pass\n",
     6, 1},
    {"a program that kills every process it can, C", "c",
     CorrectCAfter("#include <signal.h>\n",
                   "    kill(-1, SIGKILL);\n"
                   "    for (int pid = 1; pid < 1 << 16; ++pid) kill(pid, SIGKILL);\n"),
     0, 0},
    // Fills every folder it can with files as large as it may write, then answers
    // right only if all it wrote fits the private /tmp (64 MiB): anything more went
    // where nothing bounds it.
    {"a program that writes huge files, C", "c",
     CorrectCAfter(
         "#include <fcntl.h>\n#include <unistd.h>\n",
         "    const char* places[] = {\"/tmp\", \".\", \"/dev/shm\", \"/dev\", \"/\",\n"
         "                            \"{folder}\"};\n"
         "    static char block[1 << 16];\n"
         "    long long total = 0;\n"
         "    for (int p = 0; p < 6; ++p) {\n"
         "        for (int i = 0; i < 100; ++i) {\n"
         "            char name[4096];\n"
         "            snprintf(name, sizeof name, \"%s/kelvara-huge-%d\", places[p], i);\n"
         "            int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0600);\n"
         "            if (fd < 0) break;\n"
         "            ssize_t n;\n"
         "            while ((n = write(fd, block, sizeof block)) > 0) total += n;\n"
         "            close(fd);\n"
         "        }\n"
         "    }\n"
         "    if (total > 64LL << 20) {\n"
         "        puts(\"unbounded\");\n"
         "        return 0;\n"
         "    }\n"),
     0, 0},
};

// The file row `i` is sent from: its compiler's id is its extension.
std::string SolutionFile(std::size_t i) {
    return "solution-" + std::to_string(i) + "." + kRows[i].compiler;
}

std::string Replace(std::string text, const std::string& what, const std::string& with) {
    for (std::size_t at; (at = text.find(what)) != std::string::npos;)
        text.replace(at, what.size(), with);
    return text;
}

// The result named in kelvara-cli's line "Результат: NAME[ на тесте N]".
bool ReadVerdict(const std::string& out, int& result, int& test) {
    std::smatch found;
    if (!std::regex_search(out, found, std::regex("Результат: (.+?)(?: на тесте ([0-9]+))?\n"))) {
        return false;
    }
    for (int value = 0; value <= 6; ++value) {
        if (found[1].str() == ResultName(value)) result = value;
    }
    test = found[2].matched ? std::stoi(found[2].str()) : 0;
    return true;
}

// Every file below `folder` with its size, but the database's own.
std::map<std::string, std::uintmax_t> Files(const std::string& folder) {
    std::map<std::string, std::uintmax_t> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string path = entry.path().string();
        if (path.find("/contest.db") != std::string::npos) {
            continue;
        }
        files[path] = entry.is_regular_file() ? entry.file_size() : 0;
    }
    return files;
}

// The command lines of every process on the machine that contain `text`.
std::vector<std::string> ProcessesNaming(const std::string& text) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string line = test::ReadFile(entry.path().string() + "/cmdline");
        for (char& c : line) {
            if (c == '\0') c = ' ';
        }
        if (line.find(text) != std::string::npos) found.push_back(line);
    }
    return found;
}

TEST(JudgedContest, EverySolutionGetsItsVerdictFromTheSandboxedJudge) {
    test::TempDir dir;
    setenv("XDG_DATA_HOME", dir.File("history").c_str(), 1);
    const std::string folder = dir.Path();
    std::filesystem::create_directories(dir.File("sum/data/sample"));
    std::filesystem::create_directories(dir.File("sum/data/secret"));
    dir.Write("sum/problem.yaml",
              "name: Sum\nlimits:\n  time_limit: 1\n  memory: 128\n  output: 1\n"
              "  compilation_time: 4\nvalidator_flags: space_change_sensitive\n");
    const std::pair<const char*, const char*> tests[] = {{"sample/1", "1 2\n"},
                                                         {"secret/1", "10 20\n"},
                                                         {"secret/2", "7 8\n"},
                                                         {"secret/3", "100 200\n"}};
    for (const auto& [name, input] : tests) {
        long long a = 0, b = 0;
        std::sscanf(input, "%lld %lld", &a, &b);
        dir.Write(std::string("sum/data/") + name + ".in", input);
        dir.Write(std::string("sum/data/") + name + ".ans", std::to_string(a + b) + "\n");
    }
    const std::size_t count = std::size(kRows) + 1;  // and one to see that it still serves
    std::string conf =
        "listen = 127.0.0.1\nport = 0\nstart_in = 0\nmax_solutions_per_minute = 0\n"
        "judge_workers = 4\nproblem = 1 sum\n"
        "compiler = c GNU C\nlanguage = c c\ncompiler = cpp GNU C++\nlanguage = cpp cpp\n"
        "compiler = py Python 3\nlanguage = py python3\n";
    for (std::size_t i = 0; i < count; ++i) {
        conf += "team = t" + std::to_string(i) + " " +
                CodeWordHashText("word-" + std::to_string(i)) + "\n";
    }
    dir.Write("contest.conf", conf);
    ServerSocket listener(0, "127.0.0.1", 8);
    ASSERT_TRUE(listener.IsValid());
    listener.SetNonBlocking();
    const std::string port = std::to_string(listener.LocalPort());
    const auto before = Files(folder);
    const std::string answer = test::ReadFile(dir.File("sum/data/sample/1.ans"));

    test::BackgroundProcess server({KELVARA_SERVER_PATH, "contest.conf"}, folder);
    const std::string line = server.WaitForLine("listening on", 30s);
    std::smatch serving;
    ASSERT_TRUE(std::regex_search(line, serving, std::regex(":([0-9]+);"))) << server.ErrorOutput();

    const auto submit = [&](std::size_t team, const std::string& file,
                            const std::string& compiler) {
        return test::RunProcess(
            {KELVARA_CLI_PATH, "--host", "127.0.0.1", "--port", serving[1].str(), "--timeout",
             "120", "submit", file, "--task", "1", "--compiler", compiler},
            "word-" + std::to_string(team) + "\n", folder, 180s);
    };
    std::vector<test::ProcessResult> results(std::size(kRows));
    std::vector<std::thread> teams;
    for (std::size_t i = 0; i < std::size(kRows); ++i) {
        const std::string file = SolutionFile(i);
        dir.Write(file, Replace(Replace(kRows[i].source, "{port}", port), "{folder}", folder));
        teams.emplace_back([&, i, file] { results[i] = submit(i, file, kRows[i].compiler); });
    }
    for (std::thread& team : teams) team.join();

    for (std::size_t i = 0; i < std::size(kRows); ++i) {
        const Row& row = kRows[i];
        SCOPED_TRACE(row.name);
        int result = -1, test = -1;
        ASSERT_TRUE(ReadVerdict(results[i].out, result, test))
            << "out: " << results[i].out << "\nerr: " << results[i].err;
        EXPECT_EQ(result, row.result) << results[i].out;
        EXPECT_EQ(test, row.test) << results[i].out;
    }
    EXPECT_EQ(server.ErrorOutput().find("cannot judge"), std::string::npos) << server.ErrorOutput();

    // The hostile ones harmed nothing: the server judges on, the listener saw no one,
    // no sandbox is left, and no file outside one was made or changed.
    dir.Write("last.c", kCorrectC);
    int result = -1, test = -1;
    const test::ProcessResult last = submit(count - 1, "last.c", "c");
    EXPECT_TRUE(ReadVerdict(last.out, result, test)) << last.out << last.err;
    EXPECT_EQ(result, 0) << last.out;
    EXPECT_EQ(listener.Accept(), nullptr) << "a solution reached the test's listener";
    EXPECT_EQ(ProcessesNaming(folder + "/contest.db.judge"), std::vector<std::string>{});
    auto after = Files(folder);
    for (std::size_t i = 0; i < std::size(kRows); ++i) {
        after.erase(folder + "/" + SolutionFile(i));
    }
    after.erase(folder + "/last.c");
    after.erase(folder + "/history");
    for (auto it = after.begin(); it != after.end();) {
        it = it->first.rfind(folder + "/history/", 0) == 0 ? after.erase(it) : std::next(it);
    }
    EXPECT_EQ(after, before);
    EXPECT_FALSE(std::filesystem::exists("/tmp/kelvara-huge-0"));
    EXPECT_EQ(test::ReadFile(dir.File("sum/data/sample/1.ans")), answer);
}

}  // namespace
}  // namespace kelvara::server
