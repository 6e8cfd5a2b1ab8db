#include "platform/UiThread.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <mutex>
#include <utility>

#include "platform/UiHandOver.h"

namespace kelvara {
namespace {

// What a thread did before posting a call reaches the call through Qt's event queue,
// whose locking race checkers cannot see (Qt is not built for them). Posting under this
// lock, and taking it first wherever the call runs or is destroyed, shows them that
// order. Recursive: Qt destroys copies of the call while the poster still holds it.
std::recursive_mutex postOrder;

void AwaitPostOrder() {
    std::lock_guard lock(postOrder);
}

// Carries a call through the event queue under the ordering lock.
class PostedCall {
  public:
    explicit PostedCall(std::function<void()> fn) : fn(std::move(fn)) {}
    PostedCall(PostedCall&&) noexcept = default;
    PostedCall(const PostedCall&) = delete;
    PostedCall& operator=(const PostedCall&) = delete;
    PostedCall& operator=(PostedCall&&) = delete;
    ~PostedCall() { AwaitPostOrder(); }

    void operator()() {
        AwaitPostOrder();
        fn();
    }

  private:
    std::function<void()> fn;
};

}  // namespace

void PostToThreadOf(QObject* context, std::function<void()> fn) {
    std::lock_guard lock(postOrder);
    QMetaObject::invokeMethod(context, PostedCall(std::move(fn)), Qt::QueuedConnection);
}

bool RunOnUiThread(QObject* context, const std::function<void()>& fn) {
    if (QThread::currentThread() == context->thread()) {
        fn();
        return true;
    }
    UiHandOver handOver(context);
    return handOver.Run([&fn](const UiHandOver::Done& done) {
        fn();
        done();
    });
}

}  // namespace kelvara
