#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace kelvara::judge {

// The memory the judge's sandboxes may hold at once, on one machine. Every compile and
// every run takes the most it can hold (Sandbox::MostHeld) before it starts and gives it
// back when it has ended, so that workers together never hold more than the machine
// has, however many there are and whatever their solutions do.
// Thread-safe: every call may come from any worker.
class MemoryBudget {
  public:
    // What the machine keeps for itself and everything else on it: an eighth of what
    // is available, at least this much.
    static constexpr std::int64_t kMinimumMarginBytes = std::int64_t{512} << 20;
    // How often a wait for room looks at its cancel.
    static constexpr int kCancelLookMilliseconds = 20;

    explicit MemoryBudget(std::int64_t bytes) : total(bytes), free(bytes) {}
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    std::int64_t Total() const { return total; }
    // Waits until `bytes` are free, then takes them. A job larger than the whole budget
    // takes all of it, so it runs alone rather than never. False when `cancel` (may be
    // null) was set first; nothing is taken then.
    bool Take(std::int64_t bytes, const std::atomic<bool>* cancel);
    // Gives back what one Take took.
    void Give(std::int64_t bytes);
    // The most that was ever taken at once.
    std::int64_t Peak() const;

    // The default budget: the machine's available memory now (MemAvailable of
    // /proc/meminfo, else all of its memory) less the margin.
    static std::int64_t MachineDefault();

  private:
    const std::int64_t total;
    mutable std::mutex mutex;
    std::condition_variable room;
    std::int64_t free;      // under `mutex`
    std::int64_t peak = 0;  // under `mutex`
};

}  // namespace kelvara::judge
