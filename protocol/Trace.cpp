/*
 * Keeps one process-wide stream pointer; the stream is not owned and must outlive its use.
 */
#include "protocol/Trace.h"

#include <atomic>
#include <iostream>

namespace kelvara {
namespace {

std::atomic<std::ostream*> g_trace{&std::cout};

}  // namespace

std::ostream* TraceOutput() {
    return g_trace.load();
}

void SetTraceOutput(std::ostream* stream) {
    g_trace.store(stream);
}

}  // namespace kelvara
