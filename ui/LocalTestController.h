#pragma once

#include <QObject>
#include <cstdint>
#include <memory>

#include "client/LocalTestRunner.h"

namespace kelvara {

// The contestant's own tests run beside the window: a run goes on its own thread, and
// its reports arrive here as signals on the user-interface thread, those of a run that
// was started over or cancelled since left out. User-interface thread only.
class LocalTestController : public QObject {
    Q_OBJECT

  public:
    explicit LocalTestController(QObject* parent = nullptr);
    // Cancels the run under way and waits for it (a moment: the sandbox looks for a
    // cancel every few milliseconds).
    ~LocalTestController() override;

    // Starts `request`, cancelling the run under way first.
    void Start(LocalTestRequest request);
    void Cancel();
    bool IsRunning() const { return m_current != 0; }

  signals:
    void TestFinished(const judge::TestRun& test);
    void RunFinished(const LocalTestSummary& summary);

  private:
    // The run whose reports count; 0 when none runs.
    std::uint64_t m_current = 0;
    std::unique_ptr<LocalTestRunner> m_runner;
};

}  // namespace kelvara
