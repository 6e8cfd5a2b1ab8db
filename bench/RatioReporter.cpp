/*
 * Collects the times Google Benchmark reports during a run and, once it ends, prints how each
 * reference compares with Kelvara. ReportRuns stores seconds under the full benchmark name and
 * remembers the order in which names first appeared; Finalize splits those names and pairs entries
 * of equal family and argument. RunWithRatios hands the reporter to the library, and the table
 * holds only what ReportRuns received before Finalize.
 */
#include "bench/RatioReporter.h"

#include <unistd.h>

#include <cstdio>

namespace kelvara::bench {
namespace {

struct Name {
    std::string family, impl, arg;
};

// "Family/impl/arg/iterations:3/manual_time" -> family, impl, arg: options that
// Google Benchmark appends are not part of the argument.
bool Split(const std::string& full, Name& name) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = full.find('/', start);
        parts.push_back(full.substr(start, slash == std::string::npos ? slash : slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    if (parts.size() < 2) return false;
    name.family = parts[0];
    name.impl = parts[1];
    name.arg.clear();
    for (std::size_t i = 2; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        // "SendSolution/kelvara/65536/manual_time" keeps "65536" as its argument;
        // "ReplyParse/kelvara" has none, which the table shows as "-".
        if (part.find(':') != std::string::npos || part.find("_time") != std::string::npos)
            continue;
        name.arg += (name.arg.empty() ? "" : "/") + part;
    }
    return true;
}

}  // namespace

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        // With repetitions, the median stands for the benchmark.
        if (run.run_type != Run::RT_Iteration && run.aggregate_name != "median") continue;
        const std::string name = run.run_name.str();
        if (measured.count(name) == 0) order.push_back(name);
        // The adjusted time is per iteration in the benchmark's own unit, so dividing by the
        // multiplier gives seconds: 2.5 ms / 1000 = 0.0025. A later run of the same name
        // overwrites the earlier one, which lets the median replace single repetitions.
        measured[name].seconds =
            run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
}

void RatioReporter::Finalize() {
    ConsoleReporter::Finalize();
    std::printf("\nRatios (reference time / Kelvara time; above 1.00 Kelvara is faster):\n");
    for (const std::string& full : order) {
        Name mine;
        if (!Split(full, mine) || mine.impl != "kelvara") continue;
        for (const std::string& other : order) {
            Name theirs;
            if (!Split(other, theirs) || theirs.impl == "kelvara" || theirs.family != mine.family ||
                theirs.arg != mine.arg) {
                continue;
            }
            // A reference at 3 ms against Kelvara at 2 ms gives 1.50.
            const double ratio = measured[other].seconds / measured[full].seconds;
            std::printf("  %-16s %-10s vs %-14s %6.2f\n", mine.family.c_str(),
                        mine.arg.empty() ? "-" : mine.arg.c_str(), theirs.impl.c_str(), ratio);
        }
    }
    std::fflush(stdout);
}

int RunWithRatios(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize removes the flags it knows from argv, so what remains here is an error.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    RatioReporter reporter(terminal ? benchmark::ConsoleReporter::OO_ColorTabular
                                    : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace kelvara::bench
