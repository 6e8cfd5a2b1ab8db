#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace kelvara::bench {

// Prints the usual console report, then a ratio for every benchmark named
// "Family/kelvara/ARG" against each "Family/REFERENCE/ARG" of the same run:
// the reference's time per iteration divided by Kelvara's (above 1: Kelvara is faster).
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    explicit RatioReporter(OutputOptions options) : ConsoleReporter(options) {}
    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

  private:
    struct Measured {
        double seconds = 0;
        std::string counters;
    };
    std::map<std::string, Measured> measured;  // full name -> time per iteration
    std::vector<std::string> order;
};

// Runs the benchmarks that `argv` selects (Google Benchmark's arguments) and reports them
// with their ratios, in colour only on a terminal so that saved reports stay plain text.
// Returns the process's exit status.
int RunWithRatios(int argc, char** argv);

}  // namespace kelvara::bench
