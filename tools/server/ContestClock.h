#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace kelvara::server {

// The contest's time: before the start, running, finished. Its own thread moves the
// phase on at the start and at the end and reports each change.
class ContestClock {
  public:
    enum class Phase { BeforeStart, Running, Finished };
    // Called on the clock's thread after the phase has changed.
    using PhaseChanged = std::function<void(Phase)>;

    ContestClock(int startInSeconds, int lengthSeconds);
    ~ContestClock();
    ContestClock(const ContestClock&) = delete;
    ContestClock& operator=(const ContestClock&) = delete;

    // Starts counting from now; a start in 0 s means the contest runs at once.
    void Start(PhaseChanged onChange);
    void Stop();
    Phase Now() const;

  private:
    void Run();

    const std::chrono::seconds startIn;
    const std::chrono::seconds length;
    PhaseChanged onChange;
    mutable std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    Phase phase = Phase::BeforeStart;
    std::chrono::steady_clock::time_point startTime;
    std::thread thread;
};

}  // namespace kelvara::server
