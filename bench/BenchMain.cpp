#include <sys/resource.h>

#include <fstream>

#include "bench/RatioReporter.h"
#include "protocol/Trace.h"

int main(int argc, char** argv) {
    // Hundreds of teams need more descriptors than the usual soft limit.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    // The trace lines are written as always, to /dev/null.
    static std::ofstream devNull("/dev/null");
    kelvara::SetTraceOutput(&devNull);

    return kelvara::bench::RunWithRatios(argc, argv);
}
