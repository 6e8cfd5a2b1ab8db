#pragma once

#include <cstdint>
#include <mutex>

namespace kelvara::server {

// The room, server-wide, for solutions being received: a connection makes room for a
// large body before it reads it, and one that finds none leaves the body in the kernel
// (TCP holds the sender back) until another gives its room back. So however many teams
// send at once, their bodies cost at most the budget. Thread-safe.
class ReceiveBudget {
  public:
    // Three of the largest solutions at once (MessageParser::kMaxBodyLength each).
    static constexpr std::int64_t kDefaultBytes = 48 * 1024 * 1024;
    // A logged-in connection reads this much of any message without asking for room:
    // nearly every solution fits.
    static constexpr std::int64_t kFreeBytes = 256 * 1024;

    explicit ReceiveBudget(std::int64_t bytes = kDefaultBytes) : left(bytes) {}

    // False, taking nothing, when `bytes` do not fit now.
    bool Reserve(std::int64_t bytes);
    void Release(std::int64_t bytes);

  private:
    std::mutex mutex;
    std::int64_t left;
};

}  // namespace kelvara::server
