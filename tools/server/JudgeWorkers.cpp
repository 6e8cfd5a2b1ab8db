#include "tools/server/JudgeWorkers.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>

#include "judge/JudgeFiles.h"
#include "protocol/Verdict.h"
#include "tools/server/ContestDatabase.h"
#include "tools/server/ProblemSet.h"
#include "tools/server/ServerLog.h"
#include "tools/server/VerdictDelivery.h"

namespace kelvara::server {
namespace {

// The judge's outcomes are the protocol's results, number for number.
static_assert(static_cast<int>(judge::Outcome::Ok) == static_cast<int>(Verdict::Result::Ok));
static_assert(static_cast<int>(judge::Outcome::CompilationError) ==
              static_cast<int>(Verdict::Result::CompilationError));
static_assert(static_cast<int>(judge::Outcome::TimeLimit) ==
              static_cast<int>(Verdict::Result::TimeLimit));
static_assert(static_cast<int>(judge::Outcome::SecurityViolation) ==
              static_cast<int>(Verdict::Result::SecurityViolation));
static_assert(static_cast<int>(judge::Outcome::RuntimeError) ==
              static_cast<int>(Verdict::Result::RuntimeError));
static_assert(static_cast<int>(judge::Outcome::PresentationError) ==
              static_cast<int>(Verdict::Result::PresentationError));
static_assert(static_cast<int>(judge::Outcome::WrongAnswer) ==
              static_cast<int>(Verdict::Result::WrongAnswer));

}  // namespace

namespace {

// The CPUs the server may run on (its affinity), in order; empty when it cannot tell.
std::vector<int> AllowedCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> allowed;
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) allowed.push_back(cpu);
    }
    return allowed;
}

}  // namespace

int JudgeWorkers::AllowedCores() {
    const std::size_t allowed = AllowedCpus().size();
    if (allowed == 0) return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    return static_cast<int>(allowed);
}

std::vector<int> JudgeWorkers::WorkerCores(int count) {
    const std::vector<int> allowed = AllowedCpus();
    if (allowed.empty()) return std::vector<int>(static_cast<std::size_t>(count), -1);
    std::vector<int> cores;
    for (int i = 0; i < count; ++i)
        cores.push_back(allowed[allowed.size() - 1 - static_cast<std::size_t>(i) % allowed.size()]);
    return cores;
}

bool JudgeWorkers::PinThread(int core) {
    if (core < 0) return false;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(core, &set);
    return ::pthread_setaffinity_np(::pthread_self(), sizeof set, &set) == 0;
}

int DefaultJudgeWorkers(std::int64_t memoryBytes, std::int64_t mostHeld) {
    const long long cores = static_cast<long long>(JudgeWorkers::AllowedCores()) - 1;
    const long long fit = mostHeld > 0 ? memoryBytes / mostHeld : cores;
    return static_cast<int>(std::max(1LL, std::min(cores, fit)));
}

JudgeWorkers::JudgeWorkers(ContestDatabase& database, VerdictDelivery& delivery,
                           const ProblemSet& problems, ServerLog& log)
    : database(database), delivery(delivery), problems(problems), log(log) {}

JudgeWorkers::~JudgeWorkers() {
    Stop();
}

bool JudgeWorkers::Start(int count, std::int64_t memoryBytes, const std::string& workFolder,
                         std::string& error) {
    if (!database.ReleaseClaims(error)) return false;
    judge = std::make_unique<judge::SolutionJudge>(workFolder);
    budget = std::make_unique<judge::MemoryBudget>(memoryBytes);
    const std::vector<int> cores = WorkerCores(count);
    for (int i = 0; i < count; ++i) workers.emplace_back(&JudgeWorkers::Work, this, cores[i]);
    if (count >= AllowedCores()) {
        log.Write(std::to_string(count) + " judge workers share " + std::to_string(AllowedCores()) +
                  " cores: a run near its time limit may be judged by how busy the others are");
    }
    return true;
}

void JudgeWorkers::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    for (std::thread& worker : workers) worker.join();
    workers.clear();
}

void JudgeWorkers::Wake() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++wakeups;
    }
    wake.notify_one();
}

void JudgeWorkers::Work(int core) {
    // The sandboxes this thread starts inherit its core.
    if (!PinThread(core))
        log.Write("a judge worker cannot be bound to core " + std::to_string(core));
    std::uint64_t seen = 0;
    while (!stopping) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            seen = wakeups;
        }
        if (JudgeOne()) continue;
        std::unique_lock<std::mutex> lock(mutex);
        wake.wait_for(lock, kIdleLook, [&] { return stopping || wakeups != seen; });
    }
}

bool JudgeWorkers::JudgeOne() {
    ContestDatabase::Submission submission;
    std::string source, error;
    bool found = false;
    std::set<std::string> skip;
    {
        std::lock_guard<std::mutex> lock(mutex);
        skip = stopped;
    }
    if (!database.Claim(submission, source, found, error, skip)) {
        log.Write("the judge cannot read the database: " + error);
        return false;
    }
    if (!found) return false;
    const std::string what = "solution " + std::to_string(submission.id) + " (team " +
                             submission.team + ", task " + submission.task + ")";
    const judge::Problem* problem = problems.FindProblem(submission.task);
    const judge::Language* language = problems.FindLanguage(submission.compiler);
    if (problem == nullptr || language == nullptr) {
        log.Write("cannot judge " + what + ": " +
                  (problem == nullptr ? "its task is not judged in this contest file"
                                      : "its compiler " + submission.compiler +
                                            " has no language on this server") +
                  "; it stays unjudged");
        return true;
    }
    // Never judged on fewer tests than the package had: it stays claimed, and waits.
    if (const std::string missing = judge::MissingTestFile(*problem); !missing.empty()) {
        StopTask(submission.task, missing);
        return true;
    }
    judge::JudgeRequest request;
    request.problem = problem;
    request.language = language;
    request.source = &source;
    request.validator = problems.FindValidator(submission.task);
    request.cancel = &stopping;
    request.budget = budget.get();
    const judge::Judgement judgement = judge->Judge(request);
    if (judgement.cancelled) return true;
    if (judgement.failed) {
        log.Write("cannot judge " + what + ": " + judgement.reason +
                  "; it stays unjudged until the server starts again");
        if (const std::string missing = judge::MissingTestFile(*problem); !missing.empty())
            StopTask(submission.task, missing);
        return true;
    }
    submission.result = static_cast<std::int32_t>(judgement.outcome);
    submission.testNumber = judgement.failedTest > 0 ? std::to_string(judgement.failedTest) : "";
    submission.message = judgement.reason;
    submission.dueAt = ContestDatabase::Now();
    if (!database.StoreVerdict(submission, error)) {
        log.Write("cannot store the verdict of " + what + ": " + error);
        return true;
    }
    log.Write(what + " judged: " + ResultName(submission.result) +
              (submission.testNumber.empty() ? "" : " on test " + submission.testNumber) +
              (judgement.reason.empty() ? "" : " (" + judgement.reason + ")"));
    delivery.Judged(submission);
    return true;
}

void JudgeWorkers::StopTask(const std::string& task, const std::string& file) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!stopped.insert(task).second) return;
    }
    log.Write("task " + task + " is judged no more: " + file +
              " is gone from its package; its solutions wait until the package is whole "
              "and the server starts again");
}

}  // namespace kelvara::server
