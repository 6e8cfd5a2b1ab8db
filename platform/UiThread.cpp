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

// What a thread did before posting a call reaches the call through Qt's event queue,
// whose locking race checkers cannot see (Qt is not built for them). Posting under this
// lock, and taking it first wherever the call runs or is destroyed, shows them that
// order. Recursive: Qt destroys copies of the call while the poster still holds it.
std::recursive_mutex postOrder;

void AwaitPostOrder() {
    std::lock_guard lock(postOrder);
}

// The queued call. Run, it runs `fn`; destroyed unrun (the toolkit drops it when its
// context is destroyed first), it still releases the waiting thread.
class QueuedCall {
  public:
    QueuedCall(std::shared_ptr<HandOver> state, const std::function<void()>& fn)
        : state(std::move(state)), fn(&fn) {}
    QueuedCall(QueuedCall&&) noexcept = default;
    QueuedCall(const QueuedCall&) = delete;
    QueuedCall& operator=(const QueuedCall&) = delete;
    QueuedCall& operator=(QueuedCall&&) = delete;
    ~QueuedCall() {
        AwaitPostOrder();
        if (state) state->Finish(false);  // no effect once it has run
    }

    void operator()() {
        AwaitPostOrder();
        (*fn)();
        state->Finish(true);
    }

  private:
    std::shared_ptr<HandOver> state;  // null once moved from
    const std::function<void()>* fn;
};

}  // namespace

bool RunOnUiThread(QObject* context, const std::function<void()>& fn) {
    if (QThread::currentThread() == context->thread()) {
        fn();
        return true;
    }
    auto state = std::make_shared<HandOver>();
    {
        std::lock_guard lock(postOrder);
        QMetaObject::invokeMethod(context, QueuedCall(state, fn), Qt::QueuedConnection);
    }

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
