#include "platform/UiThread.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace kelvara {
namespace {

struct HandOver {
    std::mutex mutex;
    std::condition_variable finishedChanged;
    bool finished = false;
    bool ran = false;

    void Finish(bool hasRun) {
        std::lock_guard lock(mutex);
        if (finished) return;
        finished = true;
        ran = hasRun;
        finishedChanged.notify_all();
    }
};

// Lives inside the queued call. When the toolkit drops the call unrun (its context was
// destroyed), the last copy's destruction still releases the waiting thread.
class DropGuard {
  public:
    explicit DropGuard(std::shared_ptr<HandOver> state) : state(std::move(state)) {}
    ~DropGuard() { state->Finish(false); }
    DropGuard(const DropGuard&) = delete;
    DropGuard& operator=(const DropGuard&) = delete;

  private:
    std::shared_ptr<HandOver> state;
};

}  // namespace

bool RunOnUiThread(QObject* context, const std::function<void()>& fn) {
    if (QThread::currentThread() == context->thread()) {
        fn();
        return true;
    }
    auto state = std::make_shared<HandOver>();
    auto guard = std::make_shared<DropGuard>(state);
    QMetaObject::invokeMethod(
        context,
        [state, guard, &fn] {
            fn();
            state->Finish(true);
        },
        Qt::QueuedConnection);
    guard.reset();

    std::unique_lock lock(state->mutex);
    state->finishedChanged.wait(lock, [&] { return state->finished; });
    return state->ran;
}

void WaitProcessingEvents(const std::function<bool()>& done, std::chrono::milliseconds interval) {
    if (done()) return;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(interval);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    poll.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void RunOffUiThread(const std::function<void()>& fn) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        fn();
        done.store(true);
    });
    WaitProcessingEvents([&] { return done.load(); });
    worker.join();
}

}  // namespace kelvara
