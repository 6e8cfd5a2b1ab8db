#include "tools/gallery/SampleContest.h"

#include <chrono>

#include "protocol/Cp1251.h"

namespace kelvara::gallery {

const TaskList kTasks = {{"1", Utf8ToCp1251("Сумма двух чисел")},
                         {"2", Utf8ToCp1251("Произведение")},
                         {"3", Utf8ToCp1251("Лабиринт")}};
const CompilerList kCompilers = {
    {"gcc", "GNU C++ 12"}, {"fpc", "Free Pascal 3.2"}, {"py", "Python 3.11"}};

const char* const kSampleSource =
    "#include <iostream>\n"
    "\n"
    "int main() {\n"
    "    long long a, b;\n"
    "    std::cin >> a >> b;\n"
    "    std::cout << a + b << std::endl;  // a sum that does not fit an int needs long long\n"
    "    return 0;\n"
    "}\n";

// A solution as a contestant writes it: the editor colours it by its extension.
const char* const kMazeSource =
    "#include <cstdio>\n"
    "#include <queue>\n"
    "\n"
    "/* Breadth-first search from the entrance:\n"
    "   each cell is visited once. */\n"
    "int main() {\n"
    "    int rows, columns;\n"
    "    std::scanf(\"%d %d\", &rows, &columns);\n"
    "    std::queue<int> next;\n"
    "    bool visited[1000][1000] = {};  // WRONG-ANSWER: the exit is never checked\n"
    "    next.push(0);\n"
    "    while (!next.empty()) {\n"
    "        const int cell = next.front();\n"
    "        next.pop();\n"
    "        visited[cell / columns][cell % columns] = true;\n"
    "    }\n"
    "    std::printf(\"%d\\n\", -1);\n"
    "    return 0;\n"
    "}\n";

// The demo contest an hour in, as its standings show it: alpha solved two tasks (one
// after a rejected try) and waits on the third, gamma solved one, beta has a rejected
// try and one waiting.
server::Scoreboard SampleBoard() {
    constexpr std::int64_t kMinute = 60'000;
    const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    server::Scoreboard board;
    board.contestStart = board.started = now - 62 * kMinute;
    board.time = now - kMinute;
    using Cell = server::TaskStanding;
    // task, solved, rejected, judged, pending, minutes
    board.rows = {
        {1,
         "alpha",
         2,
         58,
         0,
         {Cell{"1", true, 0, 1, 0, 12}, Cell{"2", true, 1, 2, 0, 26},
          Cell{"3", false, 0, 0, 1, 0}}},
        {2,
         "gamma",
         1,
         41,
         0,
         {Cell{"1", true, 1, 2, 0, 21}, Cell{"2", false, 0, 0, 0, 0},
          Cell{"3", false, 3, 3, 0, 0}}},
        {3,
         "beta",
         0,
         0,
         0,
         {Cell{"1", false, 1, 1, 0, 0}, Cell{"2", false, 0, 0, 1, 0},
          Cell{"3", false, 0, 0, 0, 0}}},
    };
    return board;
}

server::ContestConfig SampleContest() {
    server::ContestConfig config;
    for (const TaskInfo& task : kTasks) {
        config.tasks.push_back({task.taskNumber, Cp1251ToUtf8(task.taskName), 0, ""});
    }
    return config;
}

}  // namespace kelvara::gallery
