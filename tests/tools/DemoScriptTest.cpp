#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "net/ServerSocket.h"
#include "support/Process.h"
#include "support/ReadFile.h"
#include "support/TempDir.h"

namespace kelvara {
namespace {

using namespace std::chrono_literals;

// A second `scripts/demo` beside a running one stops before it builds or writes
// anything, and says why: the running demo keeps its files and its contest.
TEST(DemoScript, ASecondDemoLeavesTheRunningOneAlone) {
    ServerSocket running(0, "127.0.0.1", 1);  // the running demo's server
    ASSERT_TRUE(running.IsValid());
    test::TempDir dir;
    const char* files[] = {"contest.conf", "ini.txt", "solution.cpp", "contest.db"};
    for (const char* name : files) dir.Write(name, std::string("the running demo's ") + name);

    const test::ProcessResult result = test::RunProcess(
        {"/usr/bin/env", "KELVARA_DEMO_PORT=" + std::to_string(running.LocalPort()),
         "KELVARA_DEMO_DIR=" + dir.Path(), std::string(KELVARA_SOURCE_DIR) + "/scripts/demo"},
        "", dir.Path(), 120s);

    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.err.find("A demo is already running"), std::string::npos) << result.err;
    EXPECT_EQ(result.out.find("Demo contest on"), std::string::npos) << "no banner";
    for (const char* name : files) {
        EXPECT_EQ(test::ReadFile(dir.File(name)), std::string("the running demo's ") + name)
            << name;
    }
}

}  // namespace
}  // namespace kelvara
