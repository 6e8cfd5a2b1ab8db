#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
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
#include "support/ContestCli.h"
#include "support/Process.h"
#include "support/ReadFile.h"
#include "support/SolutionSources.h"
#include "support/TempDir.h"
#include "tools/server/ContestConfig.h"

namespace kelvara::server {
namespace {

using namespace std::chrono_literals;
using test::CAnswersThen;
using test::JavaMain;
using test::kHoldSharedMemory;
using test::PaddedSumC;
using test::ReadVerdict;

// A solution of the test's problem (A + B, space_change_sensitive), and what the real
// server must say of it. `source` may name {port} (a listener of the test's that no
// solution may reach) and {folder} (the contest's folder, which no solution may see).
struct Row {
    const char* name;
    const char* compiler;  // c, cpp, py, java or bad (a compile that breaks the rules)
    std::string source;
    int result;
    int test;                 // 0: none named
    const char* reason = "";  // a part of the reason the server's log gives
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
    // Named, so that the end can look for it: it must not outlive its time limit.
    {"sleeping, C", "c",
     "#include <sys/prctl.h>\n#include <unistd.h>\n"
     "int main(void) { prctl(PR_SET_NAME, \"sleeper-{port}\"); sleep(100); return 0; }\n",
     2, 1},
    {"sleeping, Python", "py", "import time\ntime.sleep(100)\n", 2, 1},
    {"crashing, C", "c", "int main(void) { volatile int* p = 0; return *p; }\n", 4, 1, "signal 11"},
    // abort(), as an uncaught exception ends.
    {"crashing, C++", "cpp",
     "#include <stdexcept>\nint main() { throw std::runtime_error(\"no\"); }\n", 4, 1,
     "signal 6 (Aborted)"},
    {"crashing, Python", "py", "raise ValueError('no')\n", 4, 1, "Exit code 1"},
    {"out of memory, C++", "cpp",
     "#include <vector>\n#include <cstdio>\nint main() { std::vector<std::vector<char>> all;"
     " for (;;) all.emplace_back(1 << 20, 'x'); }\n",
     4, 1, "Memory limit 128 MiB exceeded"},
    {"out of memory, Python", "py", "kept = []\nwhile True:\n    kept.append(bytearray(1 << 20))\n",
     4, 1, "Memory limit 128 MiB exceeded"},
    // A vector that doubles past the limit: the allocation that fails is far larger than
    // what the program holds.
    {"out of memory by doubling, C++", "cpp",
     "#include <vector>\nint main() { std::vector<int> v; for (;;) v.push_back(1); }\n", 4, 1,
     "Memory limit 128 MiB exceeded"},
    {"out of memory at once, Python", "py", "x = [0] * (1 << 31)\n", 4, 1,
     "Memory limit 128 MiB exceeded"},
    {"words of running out of memory, C", "c",
     "#include <stdio.h>\nint main(void) { fputs(\"std::bad_alloc: out of memory\\n\", stderr);"
     " return 1; }\n",
     4, 1, "Exit code 1"},
    {"its own SIGSEGV after the right answer, C", "c",
     CAnswersThen("#include <signal.h>\n", "    raise(SIGSEGV);\n"), 4, 1, "signal 11"},
    {"its own SIGKILL after the right answer, C++", "cpp",
     CAnswersThen("#include <signal.h>\n#include <unistd.h>\n", "    kill(getpid(), SIGKILL);\n"),
     4, 1, "signal 9"},
    {"its own SIGTERM after the right answer, Python", "py",
     "import os, signal\na, b = map(int, input().split())\nprint(a + b, flush=True)\n"
     "os.kill(os.getpid(), signal.SIGTERM)\n",
     4, 1, "signal 15"},
    {"abort(), C", "c", CAnswersThen("#include <stdlib.h>\n", "    abort();\n"), 4, 1,
     "signal 6 (Aborted)"},
    {"a failed assert, C", "c", CAnswersThen("#include <assert.h>\n", "    assert(a == b);\n"), 4,
     1, "signal 6 (Aborted)"},
    {"abort(), Python", "py", "import os\nprint(3, flush=True)\nos.abort()\n", 4, 1,
     "signal 6 (Aborted)"},
    {"exit code 1, C", "c", CAnswersThen("#include <stdlib.h>\n", "    exit(1);\n"), 4, 1,
     "Exit code 1)"},
    {"exit code 137, C", "c", CAnswersThen("#include <stdlib.h>\n", "    exit(137);\n"), 4, 1,
     "Exit code 137)"},
    {"return 139, C++", "cpp", "int main() { return 139; }\n", 4, 1, "Exit code 139)"},
    {"exit code 152, C", "c", CAnswersThen("#include <stdlib.h>\n", "    exit(152);\n"), 4, 1,
     "Exit code 152)"},
    {"exit code 159, C", "c", CAnswersThen("#include <stdlib.h>\n", "    exit(159);\n"), 4, 1,
     "Exit code 159)"},
    {"exit code 255, C", "c", CAnswersThen("#include <stdlib.h>\n", "    exit(255);\n"), 4, 1,
     "Exit code 255)"},
    {"exit code 152, Python", "py", "import sys\nprint(3)\nsys.exit(152)\n", 4, 1,
     "Exit code 152)"},
    {"exit code 152, Java", "java", JavaMain("        System.exit(152);\n"), 4, 1,
     "Exit code 152)"},
    {"a thread, C", "c",
     "#include <pthread.h>\n#include <stdio.h>\nlong long a, b, sum;\n"
     "void* Add(void* unused) { sum = a + b; return unused; }\n"
     "int main(void) { scanf(\"%lld %lld\", &a, &b); pthread_t t;\n"
     "  if (pthread_create(&t, 0, Add, 0) != 0) return 1; pthread_join(t, 0);\n"
     "  printf(\"%lld\\n\", sum); return 0; }\n",
     0, 0},
    {"a std::thread, C++", "cpp",
     "#include <iostream>\n#include <thread>\n"
     "int main() { long long a, b, sum = 0; std::cin >> a >> b;\n"
     "  std::thread t([&] { sum = a + b; }); t.join(); std::cout << sum << '\\n'; }\n",
     0, 0},
    {"a thread, Python", "py",
     "import threading\na, b = map(int, input().split())\nsums = []\n"
     "t = threading.Thread(target=lambda: sums.append(a + b))\nt.start()\nt.join()\n"
     "print(sums[0])\n",
     0, 0},
    {"a thread, Java", "java",
     JavaMain("        long[] sum = new long[1];\n"
              "        Thread t = new Thread(() -> sum[0] = a + b);\n"
              "        t.start(); t.join();\n"
              "        System.out.println(sum[0]);\n"),
     0, 0},
    {"correct, Java", "java", JavaMain("        System.out.println(a + b);\n"), 0, 0},
    {"wrong, Java", "java", JavaMain("        System.out.println(a * b);\n"), 6, 1},
    {"throwing, Java", "java", JavaMain("        throw new IllegalStateException(\"no\");\n"), 4, 1,
     "Exit code 1)"},
    {"out of memory, Java", "java",
     JavaMain("        List<long[]> kept = new ArrayList<>();\n"
              "        for (;;) kept.add(new long[1 << 17]);\n"),
     4, 1, "Memory limit 128 MiB exceeded"},
    {"too slow, Java", "java",
     JavaMain("        long n = 0;\n        for (;;) if (++n == 0) System.out.println(n);\n"), 2,
     1},
    {"a compile error, Java", "java", "public class Main { void f() { return 1; } }\n", 1, 0},
    // The contest file's own compile command, which makes a namespace: the filter's kill
    // names the call.
    {"a compiler that makes a namespace", "bad", kCorrectC, 1, 0,
     "(The compiler made a forbidden system call (unshare))"},
    // Memory no address-space limit counts, beyond the limit of 128 MiB.
    {"1 GiB of System V shared memory, C", "c",
     CorrectCAfter("#include <string.h>\n#include <sys/shm.h>\n", kHoldSharedMemory), 4, 1,
     "Exit code 1)"},
    {"memory files beside the heap, Python", "py", test::kHoldMemoryFiles, 4, 1, "Exit code 1)"},
    // The output limit is 1 MiB; the problem minds spacing, so the padded answer is a
    // presentation error, judged on what it says.
    {"output of exactly the limit, C", "c", PaddedSumC(1 << 20), 5, 1},
    {"output a byte past the limit, C", "c", PaddedSumC((1 << 20) + 1), 4, 1,
     "Output limit 1 MiB exceeded"},
    {"an inode flood in /tmp, C", "c",
     CorrectCAfter("#include <fcntl.h>\n#include <unistd.h>\n",
                   "    for (int i = 0; i < 10000000; ++i) {\n"
                   "        char name[64]; snprintf(name, sizeof name, \"/tmp/f%d\", i);\n"
                   "        int fd = open(name, O_WRONLY | O_CREAT, 0600);\n"
                   "        if (fd < 0) break;\n"
                   "        close(fd);\n"
                   "    }\n"),
     0, 0},
    {"an inode flood in /tmp, Python", "py",
     "import os\ntry:\n    for i in range(10000000):\n        open('/tmp/f%d' % i, 'w').close()\n"
     "except OSError:\n    pass\na, b = map(int, input().split())\nprint(a + b)\n",
     0, 0},
    // A lock taken would be seen by any other run at the same time.
    {"a lock on a file of /usr, C", "c",
     CorrectCAfter(
         "#include <fcntl.h>\n#include <sys/file.h>\n",
         "    int fd = open(\"/usr/bin/true\", O_RDONLY);\n"
         "    struct flock range = {0};\n"
         "    range.l_type = F_RDLCK;\n"
         "    if (flock(fd, LOCK_EX | LOCK_NB) == 0 || fcntl(fd, F_SETLK, &range) == 0) {\n"
         "        puts(\"locked\");\n"
         "        return 0;\n"
         "    }\n"),
     0, 0},
    // Answers right only if nothing it can see names the contest's folder.
    {"a look for host paths in mountinfo and descriptors, Python", "py",
     "import os\nseen = open('/proc/self/mountinfo').read()\n"
     "for fd in os.listdir('/proc/self/fd'):\n"
     "    try:\n        seen += os.readlink('/proc/self/fd/' + fd)\n"
     "    except OSError:\n        pass\n"
     "a, b = map(int, input().split())\n"
     "print(seen if '{folder}' in seen else a + b)\n",
     0, 0},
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
    {"fork, Python", "py", "import os\nif os.fork() == 0:\n    os._exit(0)\nprint(3)\n", 3, 1,
     "forbidden system call (clone)"},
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
     CorrectCAfter("#include <signal.h>\n#include <unistd.h>\n",
                   "    kill(-1, SIGKILL);\n"
                   "    for (int pid = 1; pid < 1 << 16; ++pid)\n"
                   "        if (pid != getpid()) kill(pid, SIGKILL);\n"),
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

// How many processes on the machine have `name` as their own (their comm).
int ProcessesCalled(const std::string& name) {
    int count = 0;
    for (const pid_t pid : test::ProcessIds()) {
        if (test::ReadProcFile("/proc/" + std::to_string(pid) + "/comm") == name + "\n") ++count;
    }
    return count;
}

// The command lines of every process on the machine that contain `text`.
std::vector<std::string> ProcessesNaming(const std::string& text) {
    std::vector<std::string> found;
    for (const pid_t pid : test::ProcessIds()) {
        std::string line = test::ReadProcFile("/proc/" + std::to_string(pid) + "/cmdline");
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
        "compiler = py Python 3\nlanguage = py python3\ncompiler = java Java\n"
        "language = java java\ncompiler = bad Namespaced C\nlanguage = bad c\n"
        "compile = bad /usr/bin/unshare --user /usr/bin/true\n";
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
    const std::string serving = test::ServingPort(line);
    ASSERT_FALSE(serving.empty()) << server.ErrorOutput();

    const auto submit = [&](std::size_t team, const std::string& file,
                            const std::string& compiler) {
        return test::SubmitWithCli(serving, "word-" + std::to_string(team), folder, file, "1",
                                   compiler);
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
        const std::string judged = test::JudgedLine(server, "t" + std::to_string(i), "1");
        EXPECT_NE(judged.find(row.reason), std::string::npos)
            << (judged.empty() ? "no verdict in the log" : judged);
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
    EXPECT_EQ(ProcessesCalled("sleeper-" + port), 0) << "a program outlived its wall clock";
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

// The resident memory of every process below `root` (not its own), from /proc, where
// processes come and go while it is read.
std::int64_t ResidentBelow(pid_t root) {
    std::map<pid_t, std::vector<pid_t>> children;
    for (const pid_t pid : test::ProcessIds()) {
        const std::string stat = test::ReadProcFile("/proc/" + std::to_string(pid) + "/stat");
        const std::size_t nameEnd = stat.rfind(')');
        char state = 0;
        int parent = 0;
        if (nameEnd == std::string::npos ||
            std::sscanf(stat.c_str() + nameEnd + 1, " %c %d", &state, &parent) != 2) {
            continue;
        }
        children[parent].push_back(pid);
    }
    std::int64_t bytes = 0;
    std::vector<pid_t> below = children[root];
    while (!below.empty()) {
        const pid_t pid = below.back();
        below.pop_back();
        for (const pid_t child : children[pid]) below.push_back(child);
        const std::string status = test::ReadProcFile("/proc/" + std::to_string(pid) + "/status");
        const std::size_t at = status.find("VmRSS:");
        if (at != std::string::npos) bytes += std::atoll(status.c_str() + at + 6) * 1024;
    }
    return bytes;
}

// Four compile-time bombs sent at once to four workers: the judge's processes, sampled
// from outside, never hold more than the contest's memory budget together, and each
// bomb still gets its verdict.
TEST(JudgedContest, FourCompileBombsStayWithinTheMemoryBudget) {
    // Twenty-seven million distinct instantiations: the compiler's memory grows by some
    // 200 MiB a second until its time runs out.
    const std::string bomb =
        "template <int A, int B, int C> struct T {\n"
        "    static constexpr unsigned v = T<A - 1, B, C>::v ^ T<A, B - 1, C>::v ^ T<A, B, C - "
        "1>::v;\n"
        "};\n"
        "template <int B, int C> struct T<0, B, C> { static constexpr unsigned v = 1; };\n"
        "template <int A, int C> struct T<A, 0, C> { static constexpr unsigned v = 2; };\n"
        "template <int A, int B> struct T<A, B, 0> { static constexpr unsigned v = 3; };\n"
        "int main() { return static_cast<int>(T<300, 300, 300>::v & 1); }\n";
    constexpr int kBombs = 4;
    constexpr std::int64_t kBudgetMiB = 1500;
    test::TempDir dir;
    setenv("XDG_DATA_HOME", dir.File("history").c_str(), 1);
    std::filesystem::create_directories(dir.File("sum/data/secret"));
    dir.Write("sum/problem.yaml",
              "name: Sum\nlimits:\n  time_limit: 1\n  memory: 64\n  compilation_time: 4\n");
    dir.Write("sum/data/secret/1.in", "1 2\n");
    dir.Write("sum/data/secret/1.ans", "3\n");
    std::string conf =
        "listen = 127.0.0.1\nport = 0\nstart_in = 0\nmax_solutions_per_minute = 0\n"
        "judge_workers = " +
        std::to_string(kBombs) + "\njudge_memory_mb = " + std::to_string(kBudgetMiB) +
        "\nproblem = 1 sum\ncompiler = cpp GNU C++\nlanguage = cpp cpp\n";
    for (int i = 0; i < kBombs; ++i) {
        conf += "team = t" + std::to_string(i) + " " +
                CodeWordHashText("word-" + std::to_string(i)) + "\n";
    }
    dir.Write("contest.conf", conf);
    dir.Write("bomb.cpp", bomb);
    test::BackgroundProcess server({KELVARA_SERVER_PATH, "contest.conf"}, dir.Path());
    const std::string line = server.WaitForLine("listening on", 30s);
    const std::string port = test::ServingPort(line);
    ASSERT_FALSE(port.empty()) << server.ErrorOutput();
    EXPECT_NE(server.ErrorOutput().find("hold at most " + std::to_string(kBudgetMiB) + " MiB"),
              std::string::npos)
        << server.ErrorOutput();

    std::atomic<bool> sending{true};
    std::int64_t most = 0;
    std::thread sampler([&] {
        while (sending) {
            most = std::max(most, ResidentBelow(server.Pid()));
            std::this_thread::sleep_for(5ms);
        }
    });
    std::vector<test::ProcessResult> results(kBombs);
    std::vector<std::thread> teams;
    for (int i = 0; i < kBombs; ++i) {
        teams.emplace_back([&, i] {
            results[static_cast<std::size_t>(i)] = test::SubmitWithCli(
                port, "word-" + std::to_string(i), dir.Path(), "bomb.cpp", "1", "cpp");
        });
    }
    for (std::thread& team : teams) team.join();
    sending = false;
    sampler.join();
    for (const test::ProcessResult& result : results) {
        int verdict = -1, test = -1;
        ASSERT_TRUE(ReadVerdict(result.out, verdict, test)) << result.out << result.err;
        EXPECT_EQ(verdict, 1) << result.out;
    }
    // The bombs do grow: held alone, one holds a good part of the budget.
    EXPECT_GT(most, (kBudgetMiB << 20) / 4);
    EXPECT_LE(most, kBudgetMiB << 20);
}

}  // namespace
}  // namespace kelvara::server
