/*
 * Doubles the wait up to a cap: attempts 1 to 6 give 1, 2, 4, 8, 16, 30 s.
 */
#include "client/ReconnectDelay.h"

namespace kelvara {

std::chrono::seconds ReconnectDelay(int attempt) {
    std::chrono::seconds delay{1};
    for (int i = 1; i < attempt && delay < kLongestReconnectDelay; ++i) delay *= 2;
    return delay < kLongestReconnectDelay ? delay : kLongestReconnectDelay;
}

}  // namespace kelvara
