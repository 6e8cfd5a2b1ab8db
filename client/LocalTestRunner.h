#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "client/LocalTests.h"

namespace kelvara {

// Runs a contestant's own tests on a thread of its own, one run at a time. Each run has a
// number, which every report of it carries, so that a report of a run started over can
// be told from the new one's. The reports come on the runner's thread. Its work folder is
// its own, below the system's temporary folder, and goes with it.
class LocalTestRunner {
  public:
    using TestDone = std::function<void(std::uint64_t run, const judge::TestRun& test)>;
    using RunDone = std::function<void(std::uint64_t run, const LocalTestSummary& summary)>;

    LocalTestRunner(TestDone onTest, RunDone onDone);
    // Cancels the run under way and waits for it.
    ~LocalTestRunner();
    LocalTestRunner(const LocalTestRunner&) = delete;
    LocalTestRunner& operator=(const LocalTestRunner&) = delete;

    // Starts `request`, after cancelling the run under way and waiting for it (its last
    // report says it was cancelled); the new run's number.
    std::uint64_t Start(LocalTestRequest request);
    // The run under way ends within the sandbox's watch interval, reported as cancelled.
    void Cancel();

  private:
    void Join();

    TestDone onTest;
    RunDone onDone;
    std::string workFolder;  // made on the first run
    std::thread thread;
    std::atomic<bool> cancel{false};
    std::uint64_t lastRun = 0;
};

}  // namespace kelvara
