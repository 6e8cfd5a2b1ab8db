#pragma once

#include <cstdint>
#include <memory>

#include "net/ClientSocket.h"

namespace kelvara::bench {

// Team `team` of a benchmark contest (code word "word<team>") connected to the demo
// server on 127.0.0.1:`port` with its LOGIN sent, non-blocking from then on. Null when
// the connection fails.
std::unique_ptr<ClientSocket> ConnectTeam(std::uint16_t port, int team);

}  // namespace kelvara::bench
