#pragma once

#include <ostream>

namespace kelvara {

// Where the parsers write their trace lines ("Recieved command: ", "Parsed header: ",
// "Parsed body: "): standard output unless a program chooses otherwise. Set it before
// any parser runs; null turns tracing off.
std::ostream* TraceOutput();
void SetTraceOutput(std::ostream* stream);

}  // namespace kelvara
