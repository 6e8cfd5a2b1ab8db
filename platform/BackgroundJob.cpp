#include "platform/BackgroundJob.h"

#include <thread>
#include <utility>

#include "platform/UiThread.h"

namespace kelvara {

// Touched by the worker only before it posts the end; everything else happens on the
// user-interface thread.
struct BackgroundJob::State {
    std::function<void()> done;
    std::thread worker;
    bool wanted = true;
    bool doneRan = false;

    void Join() {
        if (worker.joinable()) worker.join();
    }
};

BackgroundJob::BackgroundJob(QObject* context, std::function<void()> work,
                             std::function<void()> done)
    : state(std::make_shared<State>()) {
    state->done = std::move(done);
    std::shared_ptr<State> shared = state;
    state->worker = std::thread([context, shared, work = std::move(work)] {
        work();
        PostToThreadOf(context, [shared] {
            if (!shared->wanted) return;
            // The worker has nothing left to do but end; joining first shows race
            // checkers that all it wrote is seen here.
            shared->Join();
            shared->doneRan = true;
            shared->done();
        });
    });
}

BackgroundJob::~BackgroundJob() {
    state->wanted = false;
    state->Join();
}

bool BackgroundJob::IsDone() const {
    return state->doneRan;
}

}  // namespace kelvara
