/*
 * Counts the bytes still free; every Reserve that succeeds must be matched by one Release of the
 * same amount.
 */
#include "tools/server/ReceiveBudget.h"

namespace kelvara::server {

bool ReceiveBudget::Reserve(std::int64_t bytes) {
    std::lock_guard<std::mutex> lock(mutex);
    // Test and subtraction share one lock, so two connections cannot both take the last room.
    if (bytes > left) return false;
    left -= bytes;
    return true;
}

void ReceiveBudget::Release(std::int64_t bytes) {
    std::lock_guard<std::mutex> lock(mutex);
    left += bytes;
}

}  // namespace kelvara::server
