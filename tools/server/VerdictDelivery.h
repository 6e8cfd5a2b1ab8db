#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "protocol/Message.h"
#include "tools/server/ContestDatabase.h"
#include "tools/server/TeamConnection.h"

namespace kelvara::server {

class ConnectionRegistry;
class ServerLog;

// Gives each stored solution its verdict when it falls due and sees that the team gets
// it exactly once: on the connection that sent the solution while that connection is
// logged in; otherwise on the team's first login after that connection ended (the
// newest, when several are logged in since), or, with none yet, kept and sent after the
// team's next login, in the order the solutions came. A restart ends every connection. A
// verdict counts as delivered only once it has gone out on a connection that was still
// logged in, and the database says so; what a restart finds undelivered or unjudged is
// taken up again. A task counts as solved once its OK verdict falls due. A solution of a
// judged task falls due once the judge has run it (Judged). Thread-safe; the verdicts
// fall due on the delivery's own thread.
class VerdictDelivery {
  public:
    using Submission = ContestDatabase::Submission;

    // All three are borrowed and must outlive the delivery. A team logged in on more than
    // `maxPerTeam` connections (0: no limit) loses its oldest one.
    VerdictDelivery(ConnectionRegistry& registry, ContestDatabase& database, ServerLog& log,
                    int maxPerTeam);
    ~VerdictDelivery();
    VerdictDelivery(const VerdictDelivery&) = delete;
    VerdictDelivery& operator=(const VerdictDelivery&) = delete;

    // Takes up what an earlier run left in the database, then starts the delivery's thread.
    bool Start(std::string& error);
    void Stop();

    // A stored solution, judged at its `dueAt`, its verdict meant for `connectionId`.
    void Queue(const Submission& submission, int connectionId);
    // A queued solution due at kNever has been judged: `judged` has its verdict and
    // the moment it falls due.
    void Judged(const Submission& judged);
    // The solution whose OK solved `task` for `team`; 0 while it is unsolved.
    std::int64_t SolvedBy(const std::string& team, const std::string& task) const;

    // Binds `connection` to `team` (ending the team's oldest connection when it has too
    // many), runs `greet` (which may post the first replies), then posts the verdicts
    // kept for the team, in order; no new verdict can come between.
    void LogIn(TeamConnection& connection, const std::string& team,
               const std::function<void()>& greet);
    // Unbinds `connection` from its team; the verdicts in `unsent`, and any still in its
    // outbox, are kept for the team's next login.
    void LogOut(TeamConnection& connection, const std::vector<std::int64_t>& unsent);
    // The connection thread has sent the verdict `id` on `connection`.
    void Sent(const TeamConnection& connection, std::int64_t id);

    // The verdict reply of a judged solution.
    static Message VerdictReply(const Submission& submission);

  private:
    struct Pending {
        Submission submission;
        int connectionId = 0;       // 0 once that connection has ended
        std::uint64_t endedAt = 0;  // with no connection: the login count when it ended
    };
    void Run();
    // Under `mutex`.
    void Deliver(const Pending& due);
    void Keep(const Submission& submission);
    // Ends `connection`'s login: its solutions still to be judged follow the rule for
    // an ended connection.
    void Unbind(TeamConnection& connection);
    void EndOldestOf(const std::string& team, const TeamConnection& newcomer);

    ConnectionRegistry& registry;
    ContestDatabase& database;
    ServerLog& log;
    const int maxPerTeam;
    mutable std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    // By the stored due time, then by id: verdicts falling due together go in the order
    // their solutions came.
    std::map<std::pair<std::int64_t, std::int64_t>, Pending> pending;
    std::map<std::int64_t, Submission> undelivered;      // judged, by id
    std::map<std::string, std::set<std::int64_t>> kept;  // by team: ids in order
    // (team, task) with an OK: the first solution that had it.
    std::map<std::pair<std::string, std::string>, std::int64_t> solved;
    std::uint64_t logins = 0;                   // logins so far
    std::map<int, std::uint64_t> loginNumbers;  // by connection id
    std::thread thread;
};

}  // namespace kelvara::server
