// The contest database's group commit, from many threads at once as the server's
// connections and judges write: writes that share a transaction keep their own
// outcomes, and what is answered as stored is stored.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/TempDir.h"
#include "tools/server/ContestDatabase.h"

namespace kelvara::server {
namespace {

using Submission = ContestDatabase::Submission;

// Threads that each store solutions, claim and judge them, and store a verdict that is
// refused (the solution was judged already) between them, so that groups mix writes
// that succeed with one that fails. A refusal undoes itself alone: every solution
// answered as stored is in the file under its id, with its own source and its verdict,
// and nothing else is.
TEST(GroupCommit, AWriteThatFailsUndoesItselfAloneInItsGroup) {
    constexpr int kThreads = 8;
    constexpr int kEach = 40;
    test::TempDir dir;
    ContestDatabase database(dir.File("contest.db"));
    std::string error;
    ASSERT_TRUE(database.Open(ContestDatabase::Mode::Serve, error)) << error;
    Submission judgedAlready{0, "jury", "1", "gcc", 1000, 2000, 6, "1", ""};
    ASSERT_TRUE(database.Add(judgedAlready, "judged already", error)) << error;

    struct Outcome {
        std::map<std::int64_t, std::string> stored;  // id: source
        int refused = 0;                             // refusals that said why
        int judged = 0;
        std::vector<std::string> failures;
    };
    std::vector<Outcome> outcomes(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            Outcome& out = outcomes[static_cast<std::size_t>(t)];
            for (int i = 0; i < kEach; ++i) {
                std::string why;
                Submission s{0,
                             "team" + std::to_string(t),
                             "1",
                             "gcc",
                             1000 + i,
                             ContestDatabase::kNever,
                             ContestDatabase::kNotJudged,
                             "",
                             ""};
                const std::string source =
                    "thread " + std::to_string(t) + " solution " + std::to_string(i);
                if (database.Add(s, source, why)) {
                    out.stored[s.id] = source;
                } else {
                    out.failures.push_back("add: " + why);
                }
                Submission again = judgedAlready;
                again.dueAt = 3000;
                if (database.StoreVerdict(again, why)) {
                    out.failures.push_back("a second verdict was stored");
                } else if (why.find("judged already") != std::string::npos) {
                    ++out.refused;
                }
                Submission claimed;
                std::string claimedSource;
                bool found = false;
                if (!database.Claim(claimed, claimedSource, found, why)) {
                    out.failures.push_back("claim: " + why);
                } else if (found) {
                    claimed.result = 6;
                    claimed.testNumber = claimedSource;  // tells which source it was given
                    claimed.dueAt = 5000;
                    if (database.StoreVerdict(claimed, why)) {
                        ++out.judged;
                    } else {
                        out.failures.push_back("verdict: " + why);
                    }
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();

    std::map<std::int64_t, std::string> answered;
    int judged = 0;
    for (const Outcome& out : outcomes) {
        for (const std::string& failure : out.failures) ADD_FAILURE() << failure;
        EXPECT_EQ(out.refused, kEach);
        answered.insert(out.stored.begin(), out.stored.end());
        judged += out.judged;
    }
    EXPECT_EQ(answered.size(), static_cast<std::size_t>(kThreads * kEach));
    EXPECT_EQ(judged, kThreads * kEach) << "each solution claimed once and judged";

    std::map<std::int64_t, std::string> inFile;
    ASSERT_TRUE(database.ForEachSource(
        [&](const Submission& s, const std::string& source) {
            if (s.id == judgedAlready.id) {
                EXPECT_EQ(s.dueAt, 2000) << "the refused verdicts changed nothing";
                return true;
            }
            inFile[s.id] = source;
            EXPECT_EQ(s.testNumber, source) << "solution " << s.id << ": judged on its own source";
            EXPECT_EQ(s.dueAt, 5000) << "solution " << s.id;
            return true;
        },
        error))
        << error;
    EXPECT_EQ(inFile, answered);
}

// A solution that cannot be written (here past a file size limit, as on a full disk)
// fails alone: the small solutions written by other threads at the same moments, in
// its groups or not, are every one stored and answered as stored.
TEST(GroupCommit, AWriteTheDiskRefusesTakesNoOtherAlong) {
    constexpr int kThreads = 8;
    constexpr int kEach = 25;
    constexpr int kBig = 5;
    constexpr rlim_t kFileLimit = 8 << 20;
    test::TempDir dir;
    ContestDatabase database(dir.File("contest.db"));
    std::string error;
    ASSERT_TRUE(database.Open(ContestDatabase::Mode::Serve, error)) << error;
    // A write past the limit fails with EFBIG instead of killing the process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit limited = old;
    limited.rlim_cur = kFileLimit;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);

    std::vector<std::vector<std::string>> failures(kThreads + 1);
    int bigStored = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                Submission s{0, "team" + std::to_string(t), "1", "gcc", 1000, 2000, 6, "1", ""};
                std::string why;
                if (!database.Add(s, "thread " + std::to_string(t) + " small " + std::to_string(i),
                                  why)) {
                    failures[static_cast<std::size_t>(t)].push_back(why);
                }
            }
        });
    }
    threads.emplace_back([&] {
        for (int i = 0; i < kBig; ++i) {
            Submission s{0, "big", "1", "gcc", 1000, 2000, 6, "1", ""};
            std::string why;
            if (database.Add(s, std::string(2 * kFileLimit, 'x'), why)) ++bigStored;
        }
    });
    for (auto& thread : threads) thread.join();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    for (const auto& list : failures) {
        for (const std::string& why : list) ADD_FAILURE() << "a small solution failed: " << why;
    }
    EXPECT_EQ(bigStored, 0);
    int small = 0;
    ASSERT_TRUE(database.ForEachSource(
        [&](const Submission& s, const std::string& source) {
            EXPECT_NE(s.team, "big");
            small += source.find(" small ") != std::string::npos ? 1 : 0;
            return true;
        },
        error))
        << error;
    EXPECT_EQ(small, kThreads * kEach);
}

}  // namespace
}  // namespace kelvara::server
