/*
 * Reads and raises the process's limit on open descriptors and works out how many connections it
 * allows.
 */
#include "tools/server/OpenFileLimit.h"

#include <sys/resource.h>

#include <algorithm>

namespace kelvara::server {

std::int64_t RaiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return OpenFileLimit();
    if (limit.rlim_cur != limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    // Read afresh, so a raise the system refused shows up as the old limit.
    return OpenFileLimit();
}

std::int64_t OpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return INT64_MAX;
    }
    return static_cast<std::int64_t>(limit.rlim_cur);
}

int ConnectionsThatFit(std::int64_t limit) {
    // A limit of 1,024 gives (1024 - 32) / 2 = 496 connections; one below the reserve gives 0, and
    // an unlimited one is capped at INT32_MAX.
    const std::int64_t fit = (limit - kReservedDescriptors) / kDescriptorsPerConnection;
    return static_cast<int>(std::clamp<std::int64_t>(fit, 0, INT32_MAX));
}

}  // namespace kelvara::server
