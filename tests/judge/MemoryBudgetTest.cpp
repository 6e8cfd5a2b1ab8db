#include "judge/MemoryBudget.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "judge/BudgetShare.h"

namespace kelvara::judge {
namespace {

// Workers that each take a share, hold it a moment and give it back never hold more
// than the budget together, and all of them get their turn.
TEST(MemoryBudget, WorkersTogetherNeverHoldMoreThanItAndAllGetATurn) {
    struct Case {
        const char* name;
        std::int64_t total;
        std::int64_t share;
        std::int64_t peak;  // the most held at once
    };
    const Case cases[] = {
        {"two fit at once", 100, 40, 80},
        {"one at a time", 100, 60, 60},
        {"a share larger than the whole runs alone", 100, 150, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryBudget budget(c.total);
        std::atomic<int> done{0};
        std::vector<std::thread> workers;
        for (int i = 0; i < 6; ++i) {
            workers.emplace_back([&] {
                for (int round = 0; round < 5; ++round) {
                    BudgetShare share;
                    ASSERT_TRUE(share.Take(&budget, c.share, nullptr));
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
                ++done;
            });
        }
        for (std::thread& worker : workers) worker.join();
        EXPECT_EQ(done.load(), 6);
        EXPECT_EQ(budget.Peak(), c.peak);
    }
}

// A wait for room ends at a cancel, taking nothing.
TEST(MemoryBudget, ACancelEndsTheWait) {
    MemoryBudget budget(100);
    BudgetShare held;
    ASSERT_TRUE(held.Take(&budget, 100, nullptr));
    std::atomic<bool> cancel{false};
    std::atomic<int> answer{-1};
    std::thread waiter([&] {
        BudgetShare share;
        answer = share.Take(&budget, 10, &cancel) ? 1 : 0;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(answer.load(), -1) << "it waits while the budget is held";
    cancel = true;
    waiter.join();
    EXPECT_EQ(answer.load(), 0);
    EXPECT_EQ(budget.Peak(), 100);
}

TEST(MemoryBudget, TheMachinesDefaultLeavesAMargin) {
    const std::int64_t budget = MemoryBudget::MachineDefault();
    EXPECT_GT(budget, 0);
    EXPECT_LT(budget, static_cast<std::int64_t>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE) -
                          MemoryBudget::kMinimumMarginBytes + 1);
}

}  // namespace
}  // namespace kelvara::judge
