#include <sys/resource.h>
#include <unistd.h>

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

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Colour only on a terminal, so that saved reports stay plain text.
    const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    kelvara::bench::RatioReporter reporter(terminal ? benchmark::ConsoleReporter::OO_ColorTabular
                                                    : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
