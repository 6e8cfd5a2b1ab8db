#include "bench/RatioReporter.h"

#include <cstdio>

namespace kelvara::bench {
namespace {

struct Name {
    std::string family, impl, arg;
};

bool Split(const std::string& full, Name& name) {
    const std::size_t a = full.find('/');
    if (a == std::string::npos) return false;
    const std::size_t b = full.find('/', a + 1);
    name.family = full.substr(0, a);
    name.impl = full.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
    name.arg = b == std::string::npos ? "" : full.substr(b + 1);
    // Options such as "manual_time" or "iterations:1" are not part of the argument.
    const std::size_t option = name.arg.find_first_of(":");
    if (option != std::string::npos) name.arg = name.arg.substr(0, name.arg.rfind('/', option));
    return true;
}

}  // namespace

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        if (run.run_type != Run::RT_Iteration && run.aggregate_name != "median") continue;
        const std::string name = run.benchmark_name();
        if (measured.count(name) == 0) order.push_back(name);
        measured[name].seconds = run.GetAdjustedRealTime() /
                                 benchmark::GetTimeUnitMultiplier(run.time_unit);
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
            if (!Split(other, theirs) || theirs.impl == "kelvara" ||
                theirs.family != mine.family || theirs.arg != mine.arg) {
                continue;
            }
            const double ratio = measured[other].seconds / measured[full].seconds;
            std::printf("  %-16s %-10s vs %-14s %6.2f\n", mine.family.c_str(),
                        mine.arg.empty() ? "-" : mine.arg.c_str(), theirs.impl.c_str(), ratio);
        }
    }
    std::fflush(stdout);
}

}  // namespace kelvara::bench
