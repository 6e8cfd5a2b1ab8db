#pragma once

#include <chrono>

namespace kelvara {

// How long a client waits before its attempt `attempt` (1 for the first) to connect again
// after a connection ended by itself: 1 s, then twice as long each time, up to
// kLongestReconnectDelay, and that from then on for as long as the program runs.
std::chrono::seconds ReconnectDelay(int attempt);

// A contest server that is down for good is asked every half minute: often enough for a
// contestant to be back within moments of its return, rarely enough to cost it nothing.
constexpr std::chrono::seconds kLongestReconnectDelay{30};

}  // namespace kelvara
