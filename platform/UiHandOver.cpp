/*
 * Blocks the calling thread until work posted to the context's thread reports a result. Each Run
 * shares one Call with the waiting list and the posted work; its result comes from Done, from the
 * last Keeper's end or from Close, whichever is first. The two mutexes, the hand-over's and the
 * Call's, are never held together.
 */
#include "platform/UiHandOver.h"

#include <algorithm>
#include <utility>

#include "platform/UiThread.h"

namespace kelvara {

struct UiHandOver::Done::Call {
    std::mutex mutex;
    std::condition_variable finishedChanged;
    bool finished = false;
    bool done = false;

    void Finish(bool result) {
        {
            std::lock_guard lock(mutex);
            // The keeper calls Finish(false) even after a Done has reported true; that later call
            // must not change the result.
            if (finished) return;
            finished = true;
            done = result;
        }
        finishedChanged.notify_all();
    }
    bool Finished() {
        std::lock_guard lock(mutex);
        return finished;
    }
};

// Owned by the copies of one Done: the last one to go finishes an unfinished call.
struct UiHandOver::Done::Keeper {
    explicit Keeper(std::shared_ptr<Call> call) : call(std::move(call)) {}
    ~Keeper() { call->Finish(false); }
    Keeper(const Keeper&) = delete;
    Keeper& operator=(const Keeper&) = delete;
    std::shared_ptr<Call> call;
};

void UiHandOver::Done::operator()(bool done) const {
    keeper->call->Finish(done);
}

UiHandOver::UiHandOver(QObject* context) : context(context) {}

UiHandOver::~UiHandOver() {
    Close();
}

bool UiHandOver::Run(std::function<void(Done)> work) {
    auto call = std::make_shared<Done::Call>();
    {
        std::lock_guard lock(mutex);
        // Checked under the same lock as the push, so Close either finds this call in the list or
        // has already refused it.
        if (!open) return false;
        waiting.push_back(call);
    }
    // Dropped unrun (its context gone), the call's keeper still releases the wait.
    auto keeper = std::make_shared<Done::Keeper>(call);
    PostToThreadOf(context, [keeper, work = std::move(work)] {
        // Closed meanwhile: the waiting thread has already gone on.
        if (keeper->call->Finished()) return;
        work(Done(keeper));
    });
    // Kept through the wait, this copy would hold the keeper alive, and dropped work would never
    // wake the thread.
    keeper.reset();
    bool done;
    {
        std::unique_lock lock(call->mutex);
        call->finishedChanged.wait(lock, [&] { return call->finished; });
        done = call->done;
    }
    std::lock_guard lock(mutex);
    // Close copies the list without clearing it, so the entry is still there to find.
    waiting.erase(std::find(waiting.begin(), waiting.end(), call));
    return done;
}

void UiHandOver::Close() {
    std::vector<std::shared_ptr<Done::Call>> released;
    {
        std::lock_guard lock(mutex);
        open = false;
        released = waiting;
    }
    for (const auto& call : released) call->Finish(false);
}

void UiHandOver::Open() {
    std::lock_guard lock(mutex);
    open = true;
}

}  // namespace kelvara
