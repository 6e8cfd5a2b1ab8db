#pragma once

#include <functional>
#include <memory>

class QObject;

namespace kelvara {

// One piece of blocking work (a connect, a send) on a thread of its own, so that the
// user-interface thread goes on; then `done` on the thread of `context`. The work must
// give up soon when asked to by whatever it blocks on (a cancel flag), since destroying
// the job waits for it.
class BackgroundJob {
  public:
    // `context` must outlive the job. User-interface thread.
    BackgroundJob(QObject* context, std::function<void()> work, std::function<void()> done);
    // Waits for the work to return; a `done` that has not run yet never runs.
    ~BackgroundJob();
    BackgroundJob(const BackgroundJob&) = delete;
    BackgroundJob& operator=(const BackgroundJob&) = delete;

    // True once `done` has run.
    bool IsDone() const;

  private:
    struct State;
    std::shared_ptr<State> state;
};

}  // namespace kelvara
