#include "tools/server/ContestClock.h"

#include <utility>

namespace kelvara::server {

ContestClock::ContestClock(int startInSeconds, int lengthSeconds)
    : startIn(startInSeconds), length(lengthSeconds) {}

ContestClock::~ContestClock() {
    Stop();
}

void ContestClock::Start(PhaseChanged onChange) {
    this->onChange = std::move(onChange);
    {
        std::lock_guard<std::mutex> lock(mutex);
        startTime = std::chrono::steady_clock::now() + startIn;
        if (startIn.count() == 0) phase = Phase::Running;
    }
    thread = std::thread(&ContestClock::Run, this);
}

void ContestClock::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    if (thread.joinable()) thread.join();
}

ContestClock::Phase ContestClock::Now() const {
    std::lock_guard<std::mutex> lock(mutex);
    return phase;
}

void ContestClock::Run() {
    std::unique_lock<std::mutex> lock(mutex);
    const auto stopped = [&] { return stopping; };
    if (phase == Phase::BeforeStart) {
        if (wake.wait_until(lock, startTime, stopped)) return;
        phase = Phase::Running;
        lock.unlock();
        onChange(Phase::Running);
        lock.lock();
    }
    if (wake.wait_until(lock, startTime + length, stopped)) return;
    phase = Phase::Finished;
    lock.unlock();
    onChange(Phase::Finished);
}

}  // namespace kelvara::server
