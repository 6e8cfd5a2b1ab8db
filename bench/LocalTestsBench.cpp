// The contestant's own tests: Run Tests compiling a C++ solution and running it on 10
// tests in the judge's sandbox, against what a contestant's shell script does bare.
//
// RunTests/kelvara/10 against RunTests/shell/10: the same solution and tests; Kelvara's
// run is the window's (RunLocalTests: g++ in the sandbox, each test in the sandbox,
// the default validator); the script runs g++ with the same options, then each test and
// `cmp` on its output. The aim is at most 1.3x.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "client/LocalTests.h"
#include "client/TestFolder.h"
#include "judge/JudgeFiles.h"

namespace {

using namespace kelvara;

constexpr int kTests = 10;
constexpr const char* kSolution =
    "#include <bits/stdc++.h>\n"
    "int main() { long n; std::cin >> n; std::vector<long> v(n);\n"
    "  for (auto& x : v) std::cin >> x; std::sort(v.begin(), v.end());\n"
    "  long s = 0; for (long x : v) s += x; std::cout << s << '\\n'; }\n";

// A solution and its tests in a folder of their own, for the life of the process.
class Desk {
  public:
    Desk() {
        char name[] = "/tmp/kelvara-tests-bench-XXXXXX";
        folder = ::mkdtemp(name);
        std::ofstream(folder + "/sum.cpp") << kSolution;
        TestFolder tests(folder + "/sum.tests");
        for (int t = 1; t <= kTests; ++t) {
            std::string input = "1000\n";
            long sum = 0;
            for (int i = 0; i < 1000; ++i) {
                input += std::to_string(i * t) + (i % 20 == 19 ? "\n" : " ");
                sum += i * t;
            }
            tests.Add(input, std::to_string(sum) + "\n");
        }
        std::ofstream(folder + "/run.sh") << "#!/bin/sh\nset -e\ncd \"$1\"\n"
                                             "g++ -std=gnu++20 -O2 -pipe -o sum sum.cpp\n"
                                             "for t in sum.tests/*.in; do\n"
                                             "  ./sum < \"$t\" > out\n"
                                             "  cmp -s out \"${t%.in}.ans\"\n"
                                             "done\n";
        std::filesystem::create_directory(folder + "/work");
    }
    ~Desk() { judge::RemoveTree(folder); }
    const std::string& Folder() const { return folder; }

  private:
    std::string folder;
};

const Desk& TheDesk() {
    static const Desk desk;
    return desk;
}

void BM_RunTests_Kelvara(benchmark::State& state) {
    const Desk& desk = TheDesk();
    LocalTestRequest request;
    request.source = kSolution;
    request.languageKind = "cpp";
    request.tests = TestFolder(desk.Folder() + "/sum.tests").List();
    request.guardedFolders = {desk.Folder()};
    for (auto _ : state) {
        const LocalTestSummary summary =
            RunLocalTests(request, desk.Folder() + "/work", nullptr, {});
        if (!summary.AllPassed()) state.SkipWithError(SummaryText(summary).c_str());
    }
}
BENCHMARK(BM_RunTests_Kelvara)
    ->Name("RunTests/kelvara")
    ->Arg(kTests)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

void BM_RunTests_Shell(benchmark::State& state) {
    const Desk& desk = TheDesk();
    const std::string command = "/bin/sh " + desk.Folder() + "/run.sh " + desk.Folder();
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("the script failed");
    }
}
BENCHMARK(BM_RunTests_Shell)
    ->Name("RunTests/shell")
    ->Arg(kTests)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

}  // namespace
