/*
 * Follows a contest through its three phases on a thread of its own. Start sets the phase for the
 * current moment without reporting it, then Run sleeps until the next boundary, advances the phase
 * and calls the callback. Stop wakes the thread and joins it.
 */
#include "tools/server/ContestClock.h"

#include <utility>

namespace kelvara::server {

ContestClock::ContestClock(int lengthSeconds) : length(lengthSeconds) {}

ContestClock::~ContestClock() {
    Stop();
}

ContestClock::Phase ContestClock::PhaseAt(WallClock::time_point moment) const {
    if (moment < startTime) return Phase::BeforeStart;
    // The end is exclusive: with a length of 3600, second 3599 is still Running and second 3600 is
    // Finished.
    return moment < startTime + length ? Phase::Running : Phase::Finished;
}

void ContestClock::Start(WallClock::time_point start, PhaseChanged onChange) {
    this->onChange = std::move(onChange);
    {
        std::lock_guard<std::mutex> lock(mutex);
        startTime = start;
        phase = PhaseAt(WallClock::now());
    }
    thread = std::thread(&ContestClock::Run, this);
}

void ContestClock::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    // A second Stop finds nothing to join. The callback must not call Stop, since the thread would
    // then join itself.
    if (thread.joinable()) thread.join();
}

ContestClock::Phase ContestClock::Now() const {
    std::lock_guard<std::mutex> lock(mutex);
    return phase;
}

ContestClock::WallClock::time_point ContestClock::StartTime() const {
    std::lock_guard<std::mutex> lock(mutex);
    return startTime;
}

void ContestClock::Run() {
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopping && phase != Phase::Finished) {
        const auto next = phase == Phase::BeforeStart ? startTime : startTime + length;
        // Woken early (a wall clock set back, a spurious wake-up), it looks again.
        if (wake.wait_until(lock, next, [&] { return stopping; })) return;
        const Phase now = PhaseAt(WallClock::now());
        if (now == phase) continue;
        // A phase is never skipped: a team hears of the start before the end.
        const Phase reached = phase == Phase::BeforeStart ? Phase::Running : Phase::Finished;
        phase = reached;
        // The callback runs unlocked, so it can call Now or StartTime without deadlock.
        lock.unlock();
        onChange(reached);
        lock.lock();
    }
}

}  // namespace kelvara::server
