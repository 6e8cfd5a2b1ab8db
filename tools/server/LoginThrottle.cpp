/*
 * Keeps a failure record for each address and turns it into the moment the next attempt may be
 * checked: Failed raises the count, Admit reads it and books a slot.
 */
#include "tools/server/LoginThrottle.h"

#include <algorithm>

namespace kelvara::server {

LoginThrottle::Record& LoginThrottle::Find(const std::string& address, Clock::time_point now) {
    if (records.size() > kPruneAbove) {
        for (auto it = records.begin(); it != records.end();) {
            // `erase` returns the next iterator, so the walk survives removals.
            it = now - it->second.lastFailure > kForgetAfter ? records.erase(it) : std::next(it);
        }
    }
    Record& record = records[address];
    if (record.failures > 0 && now - record.lastFailure > kForgetAfter) record = Record{};
    return record;
}

LoginThrottle::Clock::time_point LoginThrottle::Admit(const std::string& address,
                                                      Clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex);
    auto found = records.find(address);
    // Admit adds no new address; only failures make the map grow.
    if (found == records.end()) return now;
    Record& record = Find(address, now);
    if (record.failures < kFreeFailures) return now;
    // Three failures give 250 ms, five give 1000 ms and six reach the 2000 ms cap. Limiting the
    // doublings to 16 keeps the shift within an int.
    const int doublings = std::min(record.failures - kFreeFailures, 16);
    const auto delay = std::min<Clock::duration>(kFirstDelay * (1 << doublings), kMaxDelay);
    // Slots queue up: two attempts arriving together after three failures are checked 250 and 500
    // ms later.
    record.nextCheck = std::max(now, record.nextCheck) + delay;
    return record.nextCheck;
}

bool LoginThrottle::Failed(const std::string& address, Clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex);
    Record& record = Find(address, now);
    ++record.failures;
    record.lastFailure = now;
    return record.failures == kFreeFailures;
}

}  // namespace kelvara::server
