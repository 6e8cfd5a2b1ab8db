#include "judge/MemoryBudget.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

namespace kelvara::judge {

bool MemoryBudget::Take(std::int64_t bytes, const std::atomic<bool>* cancel) {
    bytes = std::min(std::max<std::int64_t>(bytes, 0), total);
    std::unique_lock<std::mutex> lock(mutex);
    while (free < bytes) {
        if (cancel != nullptr && cancel->load()) return false;
        room.wait_for(lock, std::chrono::milliseconds(kCancelLookMilliseconds));
    }
    if (cancel != nullptr && cancel->load()) return false;
    free -= bytes;
    peak = std::max(peak, total - free);
    return true;
}

void MemoryBudget::Give(std::int64_t bytes) {
    bytes = std::min(std::max<std::int64_t>(bytes, 0), total);
    {
        std::lock_guard<std::mutex> lock(mutex);
        free = std::min(total, free + bytes);
    }
    room.notify_all();
}

std::int64_t MemoryBudget::Peak() const {
    std::lock_guard<std::mutex> lock(mutex);
    return peak;
}

std::int64_t MemoryBudget::MachineDefault() {
    std::int64_t available = static_cast<std::int64_t>(::sysconf(_SC_PHYS_PAGES)) *
                             static_cast<std::int64_t>(::sysconf(_SC_PAGESIZE));
    std::ifstream meminfo("/proc/meminfo");
    std::string line;
    while (std::getline(meminfo, line)) {
        std::istringstream fields(line);
        std::string name;
        long long kib = 0;
        if ((fields >> name >> kib) && name == "MemAvailable:") {
            available = static_cast<std::int64_t>(kib) * 1024;
            break;
        }
    }
    const std::int64_t margin = std::max(available / 8, kMinimumMarginBytes);
    // A machine with less than the margin still judges, one job at a time.
    return std::max<std::int64_t>(available - margin, kMinimumMarginBytes);
}

}  // namespace kelvara::judge
