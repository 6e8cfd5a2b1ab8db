#include "tools/server/Judge.h"

#include <algorithm>

#include "res/EventTexts.h"
#include "tools/server/ConnectionRegistry.h"
#include "tools/server/ServerLog.h"

namespace kelvara::server {

Judge::Judge(ConnectionRegistry& registry, ServerLog& log) : registry(registry), log(log) {}

Judge::~Judge() {
    Stop();
}

void Judge::Start() {
    thread = std::thread(&Judge::Run, this);
}

void Judge::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    if (thread.joinable()) thread.join();
}

void Judge::Queue(const std::string& team, const std::string& task, std::int32_t result,
                  const std::string& testNumber, Clock::time_point due) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        pending.push_back(Pending{due, team, task, result, testNumber});
    }
    wake.notify_all();
}

bool Judge::Solved(const std::string& team, const std::string& task) const {
    std::lock_guard<std::mutex> lock(mutex);
    return solved.count({team, task}) != 0;
}

void Judge::LogIn(TeamConnection& connection, const std::string& team,
                  const std::function<void()>& greet) {
    std::lock_guard<std::mutex> lock(mutex);
    connection.SetTeam(team);
    greet();
    auto found = kept.find(team);
    if (found == kept.end()) return;
    for (const Message& verdict : found->second) {
        connection.Post(verdict, true);
        log.Write(&connection, "kept verdict for task " + GetHeader(verdict, "Task-Id") + " (" +
                                   GetHeader(verdict, "Message") + ") delivered");
    }
    kept.erase(found);
}

void Judge::LogOut(TeamConnection& connection, const std::vector<Message>& unsent) {
    std::lock_guard<std::mutex> lock(mutex);
    const std::string team = connection.Team();
    if (team.empty()) return;
    connection.SetTeam(std::string());
    for (const Message& verdict : unsent) Deliver(team, verdict);
}

void Judge::Deliver(const std::string& team, const Message& verdict) {
    const std::string task = GetHeader(verdict, "Task-Id");
    if (auto connection = registry.FindTeam(team)) {
        connection->Post(verdict, true);
        log.Write(connection.get(),
                  "verdict for task " + task + ": " + GetHeader(verdict, "Message"));
        return;
    }
    kept[team].push_back(verdict);
    log.Write("verdict for team " + team + ", task " + task +
              " kept: the team is not connected; it follows the team's next login");
}

void Judge::Run() {
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopping) {
        auto next =
            std::min_element(pending.begin(), pending.end(),
                             [](const Pending& a, const Pending& b) { return a.due < b.due; });
        if (next == pending.end()) {
            wake.wait(lock);
            continue;
        }
        if (Clock::now() < next->due) {
            // By value: while the wait lets the lock go, a new verdict may move the queue.
            const Clock::time_point due = next->due;
            wake.wait_until(lock, due);
            continue;
        }
        const Pending due = std::move(*next);
        pending.erase(next);
        if (due.result == 0) solved.insert({due.team, due.task});
        Message verdict;
        StampProtocol(verdict);
        verdict.command = "202";
        verdict.parameter = "Checked";
        verdict.headers["Task-Id"] = due.task;
        verdict.headers["Result"] = std::to_string(due.result);
        verdict.headers["Message"] = ResultName(due.result);
        verdict.headers["Test-Number"] = due.testNumber;  // empty for results 0 and 1
        Deliver(due.team, verdict);
    }
}

}  // namespace kelvara::server
