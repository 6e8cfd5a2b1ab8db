/*
 * Holds verdicts back until they fall due, posts them to the connection that sent the solution or
 * to a later login of its team, and tracks them until they are reported sent. A solution passes
 * from `pending`, through Run and Deliver, into `undelivered`, which it leaves in Sent; `kept`
 * lists the undelivered ones waiting for a LogIn. One mutex guards these maps and the login
 * numbers, and EndOldestOf, Unbind, Keep and Deliver expect their caller to hold it.
 */
#include "tools/server/VerdictDelivery.h"

#include <algorithm>

#include "protocol/Cp1251.h"
#include "protocol/HeaderNames.h"
#include "protocol/ReplyCode.h"
#include "protocol/Verdict.h"
#include "tools/server/ConnectionRegistry.h"
#include "tools/server/ServerLog.h"

namespace kelvara::server {
namespace {

// The moment `dueAt` (wall clock, ms) on the clock the judge waits by.
Clock::time_point DueOnSteadyClock(std::int64_t dueAt) {
    // A moment already past gives a wait of zero. With `dueAt` 5000 and the wall clock at 4200,
    // the result is 800 ms from now.
    return Clock::now() +
           std::chrono::milliseconds(std::max<std::int64_t>(0, dueAt - ContestDatabase::Now()));
}

}  // namespace

VerdictDelivery::VerdictDelivery(ConnectionRegistry& registry, ContestDatabase& database,
                                 ServerLog& log, int maxPerTeam)
    : registry(registry), database(database), log(log), maxPerTeam(maxPerTeam) {}

VerdictDelivery::~VerdictDelivery() {
    Stop();
}

Message VerdictDelivery::VerdictReply(const Submission& submission) {
    Message verdict;
    StampProtocol(verdict);
    verdict.command = CodeText(ReplyCode::Verdict);
    verdict.parameter = "Checked";
    verdict.headers[header::kTaskId] = submission.task;
    verdict.headers[header::kResult] = std::to_string(submission.result);
    verdict.headers[header::kMessage] =
        submission.message.empty() ? ResultName(submission.result) : Utf8ToCp1251(submission.message);
    verdict.headers[header::kTestNumber] = submission.testNumber;  // empty for results 0 and 1
    verdict.headers[header::kSubmissionId] = std::to_string(submission.id);
    return verdict;
}

bool VerdictDelivery::Start(std::string& error) {
    const std::int64_t now = ContestDatabase::Now();
    std::vector<Submission> accepted, unjudged, judged;
    // The three reads come before any change of state, so a failure leaves the maps as they were
    // and no thread running.
    if (!database.Solved(now, accepted, error) || !database.Unjudged(now, unjudged, error) ||
        !database.Undelivered(now, judged, error)) {
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const Submission& s : accepted) solved.emplace(std::make_pair(s.team, s.task), s.id);
        // Their connections ended with the last run: any login of this run may have them.
        for (const Submission& s : unjudged) {
            pending.emplace(std::make_pair(s.dueAt, s.id), Pending{s, 0, 0});
        }
        for (const Submission& s : judged) {
            undelivered[s.id] = s;
            kept[s.team].insert(s.id);
        }
    }
    if (!unjudged.empty() || !judged.empty()) {
        log.Write("taken up from " + database.Path() + ": " + std::to_string(unjudged.size()) +
                  " solutions to judge, " + std::to_string(judged.size()) +
                  " verdicts to deliver at their team's next login");
    }
    thread = std::thread(&VerdictDelivery::Run, this);
    return true;
}

void VerdictDelivery::Stop() {
    {
        // Set under the mutex, so that Run cannot test the flag, miss the notification and then go
        // to sleep.
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    if (thread.joinable()) thread.join();
}

void VerdictDelivery::Queue(const Submission& submission, int connectionId) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        pending.emplace(std::make_pair(submission.dueAt, submission.id),
                        Pending{submission, connectionId, 0});
    }
    wake.notify_all();
}

// Moves a solution from kNever to its due time. The key holds that time, so the entry is taken out
// and put in anew, with the connection and `endedAt` carried over. With no entry waiting, both
// stay 0 and any login of the team qualifies.
void VerdictDelivery::Judged(const Submission& judged) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        Pending item{judged, 0, 0};
        const auto waiting = pending.find({ContestDatabase::kNever, judged.id});
        if (waiting != pending.end()) {
            item.connectionId = waiting->second.connectionId;
            item.endedAt = waiting->second.endedAt;
            pending.erase(waiting);
        }
        pending.emplace(std::make_pair(judged.dueAt, judged.id), item);
    }
    wake.notify_all();
}

std::int64_t VerdictDelivery::SolvedBy(const std::string& team, const std::string& task) const {
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = solved.find({team, task});
    return found == solved.end() ? 0 : found->second;
}

// Makes room for `newcomer`, relying on the registry to list the oldest connections first. With 3
// listed and `maxPerTeam` 2, i = 0 and i = 1 pass the test and two are ended; the one left and the
// newcomer make 2. Zero or less means no limit.
void VerdictDelivery::EndOldestOf(const std::string& team, const TeamConnection& newcomer) {
    if (maxPerTeam <= 0) return;
    auto connections = registry.TeamConnections(team);
    for (std::size_t i = 0; i + maxPerTeam <= connections.size(); ++i) {
        TeamConnection& oldest = *connections[i];
        Unbind(oldest);
        oldest.Evict("team " + team + " logged in on connection " + std::to_string(newcomer.Id()) +
                     ", and a team has at most " + std::to_string(maxPerTeam) + " connections");
        // What it has not yet taken to send is the newcomer's now; what it is sending
        // comes back through Sent or LogOut.
        for (const std::int64_t id : oldest.TakeVerdicts()) kept[team].insert(id);
    }
}

void VerdictDelivery::LogIn(TeamConnection& connection, const std::string& team,
                            const std::function<void()>& greet) {
    std::lock_guard<std::mutex> lock(mutex);
    // Comes before the newcomer gets its number: Unbind stamps waiting solutions with the current
    // `logins`, say 7, and the newcomer's 8 is then above it, so their verdicts can reach it.
    EndOldestOf(team, connection);
    connection.SetTeam(team);
    loginNumbers[connection.Id()] = ++logins;
    // Deliver needs the mutex held here, so no verdict can come ahead of the greeting. For the
    // same reason `greet` must not call a method that locks it, such as SolvedBy: std::mutex is
    // not recursive.
    greet();
    auto found = kept.find(team);
    if (found == kept.end()) return;
    for (const std::int64_t id : found->second) {
        // `at` throws for an unknown id, so whatever is in `kept` has to be in `undelivered` too.
        // It stays there until Sent, so that a connection lost meanwhile can hand it back.
        const Submission& s = undelivered.at(id);
        connection.Post(VerdictReply(s), id);
        log.Write(&connection,
                  "kept verdict for task " + s.task + " (" + ResultName(s.result) + ") sent");
    }
    kept.erase(found);
}

void VerdictDelivery::Unbind(TeamConnection& connection) {
    connection.SetTeam(std::string());
    if (loginNumbers.erase(connection.Id()) == 0) return;
    for (auto& [key, item] : pending) {
        if (item.connectionId != connection.Id()) continue;
        item.connectionId = 0;
        item.endedAt = logins;
    }
}

// Takes back the verdicts in `unsent` and those still queued. The team is cleared first, under the
// mutex, so Deliver cannot post another once the queue is emptied. An id no longer in
// `undelivered` is passed over.
void VerdictDelivery::LogOut(TeamConnection& connection, const std::vector<std::int64_t>& unsent) {
    std::lock_guard<std::mutex> lock(mutex);
    Unbind(connection);
    std::vector<std::int64_t> back = unsent;
    for (const std::int64_t id : connection.TakeVerdicts()) back.push_back(id);
    for (const std::int64_t id : back) {
        const auto found = undelivered.find(id);
        if (found != undelivered.end()) Keep(found->second);
    }
}

void VerdictDelivery::Sent(const TeamConnection& connection, std::int64_t id) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto found = undelivered.find(id);
        if (found == undelivered.end()) return;
        if (connection.Team() != found->second.team) {
            // It went out after the connection gave way to a newer one of its team: the
            // client may never read it.
            Keep(found->second);
            return;
        }
        undelivered.erase(found);
    }
    // Outside the lock: the mark waits for the group being written, and a "101" must
    // not wait for it here.
    std::string error;
    // A failure is only logged: the id has left `undelivered`, so this run does not send the
    // verdict again.
    if (!database.MarkDelivered(id, error)) log.Write("cannot record a delivery: " + error);
}

void VerdictDelivery::Keep(const Submission& submission) {
    kept[submission.team].insert(submission.id);
    log.Write("verdict for team " + submission.team + ", task " + submission.task + " (solution " +
              std::to_string(submission.id) +
              ") kept: the connection that sent it has gone; it follows the team's next login");
}

void VerdictDelivery::Deliver(const Pending& due) {
    const Submission& submission = due.submission;
    // Entered before Post, since Sent ignores an id it does not find here and LogIn looks the kept
    // ones up here.
    undelivered[submission.id] = submission;
    std::shared_ptr<TeamConnection> to;
    if (due.connectionId != 0) {
        to = registry.Find(due.connectionId);
    } else {
        // Its connection has ended: the newest login of the team since then.
        for (const auto& connection : registry.TeamConnections(submission.team)) {
            const auto number = loginNumbers.find(connection->Id());
            // A login numbered at or below `endedAt` was made before the sender's connection
            // ended. With `endedAt` 7, login 5 is passed over and login 8 qualifies; the last
            // match in the registry's order wins.
            if (number != loginNumbers.end() && number->second > due.endedAt) to = connection;
        }
    }
    if (to && to->Team() == submission.team) {
        to->Post(VerdictReply(submission), submission.id);
        log.Write(to.get(), "verdict for task " + submission.task + " (solution " +
                                std::to_string(submission.id) +
                                "): " + ResultName(submission.result));
        return;
    }
    Keep(submission);
}

void VerdictDelivery::Run() {
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopping) {
        if (pending.empty()) {
            wake.wait(lock);
            continue;
        }
        const auto next = pending.begin();
        const std::int64_t dueAt = next->first.first;
        if (dueAt == ContestDatabase::kNever) {
            // Every solution left waits for a judge.
            wake.wait(lock);
            continue;
        }
        if (ContestDatabase::Now() < dueAt) {
            // Woken early or by a newer solution, it looks again.
            wake.wait_until(lock, DueOnSteadyClock(dueAt));
            continue;
        }
        const Pending due = std::move(next->second);
        pending.erase(next);
        // Recorded only now that the verdict is due, so that SolvedBy does not tell of an accepted
        // solution before its time.
        if (IsAccepted(due.submission.result)) {
            solved.emplace(std::make_pair(due.submission.team, due.submission.task),
                           due.submission.id);
        }
        Deliver(due);
    }
}

}  // namespace kelvara::server
