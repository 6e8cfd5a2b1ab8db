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
#include "tools/server/TeamConnection.h"

namespace kelvara::server {

class ConnectionRegistry;
class ServerLog;

// Gives each queued solution its verdict when it falls due and sees that the team gets
// it: on the connection the team is logged in on, or, with none, kept for the team and
// sent after its next login, in order. A task counts as solved once its OK verdict
// falls due. Thread-safe; the verdicts fall due on the judge's own thread.
class Judge {
  public:
    // Both are borrowed and must outlive the judge.
    Judge(ConnectionRegistry& registry, ServerLog& log);
    ~Judge();
    Judge(const Judge&) = delete;
    Judge& operator=(const Judge&) = delete;

    void Start();
    void Stop();

    void Queue(const std::string& team, const std::string& task, std::int32_t result,
               const std::string& testNumber, Clock::time_point due);
    bool Solved(const std::string& team, const std::string& task) const;

    // Binds `connection` to `team`, runs `greet` (which may post the first replies), then
    // posts the verdicts kept for the team, in order; no new verdict can come between.
    void LogIn(TeamConnection& connection, const std::string& team,
               const std::function<void()>& greet);
    // Unbinds `connection` from its team; the verdicts in `unsent` go to another
    // connection of the team, or are kept, ahead of any later verdict.
    void LogOut(TeamConnection& connection, const std::vector<Message>& unsent);

  private:
    struct Pending {
        Clock::time_point due;
        std::string team;
        std::string task;
        std::int32_t result;
        std::string testNumber;
    };
    void Run();
    // Under `mutex`.
    void Deliver(const std::string& team, const Message& verdict);

    ConnectionRegistry& registry;
    ServerLog& log;
    mutable std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::vector<Pending> pending;
    std::set<std::pair<std::string, std::string>> solved;  // (team, task) with an OK
    std::map<std::string, std::vector<Message>> kept;      // by team, oldest first
    std::thread thread;
};

}  // namespace kelvara::server
