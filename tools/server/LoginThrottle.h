#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace kelvara::server {

// Slows the guessing of code words, address by address. After kFreeFailures wrong code
// words from one address, each further attempt from it is checked only after a delay
// that doubles with every failure, from kFirstDelay up to kMaxDelay, and attempts from
// that address are checked one delay apart even when they come in parallel. Other
// addresses are not touched. An address is forgotten kForgetAfter after its last
// failure. Times are passed in, so that the rule can be followed without waiting.
// Thread-safe.
class LoginThrottle {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kFreeFailures = 3;
    static constexpr std::chrono::milliseconds kFirstDelay{250};
    static constexpr std::chrono::milliseconds kMaxDelay{2000};
    static constexpr std::chrono::minutes kForgetAfter{10};
    // Beyond this many addresses, those already forgotten are dropped.
    static constexpr std::size_t kPruneAbove = 4096;

    // When an attempt from `address` that arrived at `now` may be checked; reserves that
    // moment, so the next attempt from the address comes a delay later.
    Clock::time_point Admit(const std::string& address, Clock::time_point now);
    // Records a wrong code word from `address`. True exactly when this failure is the one
    // that starts the slowing, so that the log can say so once.
    bool Failed(const std::string& address, Clock::time_point now);

  private:
    struct Record {
        int failures = 0;
        Clock::time_point lastFailure;
        Clock::time_point nextCheck;
    };
    Record& Find(const std::string& address, Clock::time_point now);

    std::mutex mutex;
    std::map<std::string, Record> records;
};

}  // namespace kelvara::server
