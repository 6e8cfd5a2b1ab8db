#include "ui/LocalTestController.h"

#include "platform/UiThread.h"

namespace kelvara {

LocalTestController::LocalTestController(QObject* parent) : QObject(parent) {
    // The runner's thread reports through calls posted to this object's thread, which are
    // dropped once this object is gone; the runner itself goes first, in the destructor.
    m_runner = std::make_unique<LocalTestRunner>(
        [this](std::uint64_t run, const judge::TestRun& test) {
            PostToThreadOf(this, [this, run, test] {
                if (run == m_current) emit TestFinished(test);
            });
        },
        [this](std::uint64_t run, const LocalTestSummary& summary) {
            PostToThreadOf(this, [this, run, summary] {
                if (run != m_current) return;
                m_current = 0;
                emit RunFinished(summary);
            });
        });
}

LocalTestController::~LocalTestController() {
    m_runner.reset();
}

void LocalTestController::Start(LocalTestRequest request) {
    m_current = m_runner->Start(std::move(request));
}

void LocalTestController::Cancel() {
    if (m_current != 0) m_runner->Cancel();
}

}  // namespace kelvara
