#pragma once

#include <cstdint>
#include <string>

#include "support/Process.h"

namespace kelvara::test {

// Team alpha's LOGIN in the demo contest.
inline const std::string kAlphaLogin = "LOGIN team ARENIKA/1.0\nPassword: alpha-2026\n\n";

// A contest file for the demo server: loopback, a port of the system's choosing, started
// at once, team alpha (code word alpha-2026), task 1 and compiler gcc; `extra` lines
// follow.
std::string DemoContest(const std::string& extra = "");

// The contest port a demo server started on, read from its "listening on" line; 0 when
// it did not start within a few seconds.
std::uint16_t ListeningPort(BackgroundProcess& server);

}  // namespace kelvara::test
