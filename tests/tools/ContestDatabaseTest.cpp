#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/TempDir.h"
#include "tools/server/ContestDatabase.h"

namespace kelvara::server {
namespace {

using namespace std::chrono_literals;

// What is committed reaches the database file itself, not only its WAL, without any
// request waiting for it: a backup or a copy of the file alone holds the contest, and
// the WAL does not grow for the whole contest.
TEST(ContestDatabase, CommitsAreCopiedIntoTheFileBesideTheServer) {
    test::TempDir dir;
    ContestDatabase database(dir.File("contest.db"));
    std::string error;
    ASSERT_TRUE(database.Open(ContestDatabase::Mode::Serve, error)) << error;
    const std::string source(10000, 's');
    for (int i = 0; i < 50; ++i) {
        ContestDatabase::Submission s{0, "alpha", "1", "gcc", 1000, 2000, 6, "1", ""};
        ASSERT_TRUE(database.Add(s, source, error)) << error;
        EXPECT_EQ(s.id, i + 1) << "ids count up from 1";
    }
    const auto deadline =
        std::chrono::steady_clock::now() + 3 * ContestDatabase::kCheckpointInterval + 2s;
    while (std::filesystem::file_size(dir.File("contest.db")) < 50 * source.size() &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_GE(std::filesystem::file_size(dir.File("contest.db")), 50 * source.size());
}

}  // namespace
}  // namespace kelvara::server
