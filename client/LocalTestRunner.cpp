#include "client/LocalTestRunner.h"

#include "judge/JudgeFiles.h"

namespace kelvara {

LocalTestRunner::LocalTestRunner(TestDone onTest, RunDone onDone)
    : onTest(std::move(onTest)), onDone(std::move(onDone)) {}

LocalTestRunner::~LocalTestRunner() {
    Cancel();
    Join();
    if (!workFolder.empty()) judge::RemoveTree(workFolder);
}

void LocalTestRunner::Cancel() {
    cancel = true;
}

void LocalTestRunner::Join() {
    if (thread.joinable()) thread.join();
}

std::uint64_t LocalTestRunner::Start(LocalTestRequest request) {
    Cancel();
    Join();
    cancel = false;
    const std::uint64_t run = ++lastRun;
    std::string error;
    if (workFolder.empty()) workFolder = MakeLocalWorkFolder(error);
    thread = std::thread([this, run, error, request = std::move(request)] {
        LocalTestSummary summary;
        if (workFolder.empty()) {
            summary.setUpError = "The tests cannot run: " + error;
        } else {
            summary = RunLocalTests(request, workFolder, &cancel,
                                    [&](const judge::TestRun& test) { onTest(run, test); });
        }
        onDone(run, summary);
    });
    return run;
}

}  // namespace kelvara
