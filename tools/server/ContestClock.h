#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace kelvara::server {

// The contest's time: before the start, running, finished. The start is a moment of
// the wall clock, so that a server started again resumes the contest where its time
// stands. Its own thread moves the phase on at the start and at the end and reports
// each change.
class ContestClock {
  public:
    using WallClock = std::chrono::system_clock;
    enum class Phase { BeforeStart, Running, Finished };
    // Called on the clock's thread after the phase has changed.
    using PhaseChanged = std::function<void(Phase)>;

    explicit ContestClock(int lengthSeconds);
    ~ContestClock();
    ContestClock(const ContestClock&) = delete;
    ContestClock& operator=(const ContestClock&) = delete;

    // Starts following a contest that starts (or started) at `start`.
    void Start(WallClock::time_point start, PhaseChanged onChange);
    void Stop();
    Phase Now() const;
    // The start given to Start.
    WallClock::time_point StartTime() const;

  private:
    void Run();
    Phase PhaseAt(WallClock::time_point moment) const;

    const std::chrono::seconds length;
    PhaseChanged onChange;
    mutable std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    Phase phase = Phase::BeforeStart;
    WallClock::time_point startTime;
    std::thread thread;
};

}  // namespace kelvara::server
