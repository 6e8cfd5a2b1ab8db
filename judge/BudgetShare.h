#pragma once

#include <atomic>
#include <cstdint>

#include "judge/MemoryBudget.h"

namespace kelvara::judge {

// A share of a budget held for one job, given back however the job ends.
class BudgetShare {
  public:
    BudgetShare() = default;
    ~BudgetShare() {
        if (budget != nullptr) budget->Give(bytes);
    }
    BudgetShare(const BudgetShare&) = delete;
    BudgetShare& operator=(const BudgetShare&) = delete;
    // Takes `bytes` of `budget` (null: none to take); false when cancelled first.
    bool Take(MemoryBudget* from, std::int64_t bytes, const std::atomic<bool>* cancel) {
        if (from == nullptr) return true;
        if (!from->Take(bytes, cancel)) return false;
        budget = from;
        this->bytes = bytes;
        return true;
    }

  private:
    MemoryBudget* budget = nullptr;
    std::int64_t bytes = 0;
};

}  // namespace kelvara::judge
