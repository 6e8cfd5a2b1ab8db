#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "net/ServerSocket.h"
#include "protocol/ReplyDispatcher.h"
#include "tools/server/ContestConfig.h"

namespace kelvara::server {

// A demo contest server on the protocol's own server side. Every team connection has a
// thread of its own, so a slow or silent team holds up nobody else; only that thread
// writes to its socket. Replies that do not answer a request at once (the contest's
// start and end, verdicts) go to the connection's outbox and wake its thread.
class ContestServer {
  public:
    enum class Phase { BeforeStart, Running, Finished };
    static constexpr int kMaxConnections = 4096;
    static constexpr int kListenBacklog = 512;

    ContestServer(ContestConfig config, std::ostream& log);
    ~ContestServer();
    ContestServer(const ContestServer&) = delete;
    ContestServer& operator=(const ContestServer&) = delete;

    // Binds, creates the submissions directory and starts serving. False with a
    // message when the port cannot be had or the directory cannot be made.
    bool Start(std::string& error);
    // Ends every connection and thread. Called by the destructor too.
    void Stop();
    std::uint16_t Port() const;
    Phase CurrentPhase() const;

    struct Connection;

  private:
    // The dispatcher's handlers: plain functions that find the server and connection of
    // the calling thread.
    static void HandleRouted(const Message& request, Message& out);
    static void HandleUnrouted(const Message& request, Message& out);
    void Handle(Connection& connection, const Message& request, Message& out, bool routed);
    void OnLogin(Connection& connection, const Message& request, Message& out);
    void OnTask(Connection& connection, const Message& request, Message& out);
    void OnUnrouted(Connection& connection, const Message& request, Message& out);

    void AcceptLoop();
    void Serve(std::shared_ptr<Connection> connection);
    void ClockLoop();
    void JudgeLoop();
    void Broadcast(const Message& reply);
    void ReapFinished();
    bool StoreSolution(const std::string& team, const std::string& task,
                       const std::string& compiler, const std::string& source,
                       std::string& fileName);
    void Log(const Connection* connection, const std::string& text);

    ContestConfig config;
    std::ostream& log;
    std::mutex logMutex;
    std::unique_ptr<ServerSocket> listener;
    ReplyTable table;
    ReplyDispatcher dispatcher;
    std::atomic<bool> stopping{false};
    std::chrono::steady_clock::time_point startTime;
    std::chrono::steady_clock::time_point endTime;

    mutable std::mutex mutex;
    std::condition_variable wake;  // clock and judge
    Phase phase = Phase::BeforeStart;
    std::map<int, std::shared_ptr<Connection>> connections;
    int nextConnectionId = 1;
    int nextSubmission = 1;
    std::set<std::pair<std::string, std::string>> solved;  // (team, task) with an OK
    struct Verdict {
        std::chrono::steady_clock::time_point due;
        std::weak_ptr<Connection> connection;
        std::string team;
        std::string task;
        std::int32_t result;
        std::string testNumber;
    };
    std::vector<Verdict> verdicts;

    std::thread acceptThread;
    std::thread clockThread;
    std::thread judgeThread;
};

}  // namespace kelvara::server
