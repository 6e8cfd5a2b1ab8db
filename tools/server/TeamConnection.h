#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/ClientSocket.h"
#include "net/WakeSignal.h"
#include "protocol/Message.h"

namespace kelvara::server {

using Clock = std::chrono::steady_clock;

// One client's connection. Its own thread reads its requests and alone writes to its
// socket; other threads hand it replies through Post, which wakes it. Members marked
// "connection thread" are used by that thread only.
class TeamConnection {
  public:
    // A reply waiting to be sent. A verdict carries its submission's id, so that the
    // judge hears whether it went out or must be kept for the team.
    struct Outgoing {
        Message reply;
        std::int64_t verdict = 0;  // 0: not a verdict
    };

    // A LOGIN whose check waits until `checkAt`: only the hash of its code word is kept.
    struct PendingLogin {
        Clock::time_point checkAt;
        std::array<unsigned char, 32> codeWordHash{};
    };

    TeamConnection(int id, std::unique_ptr<ClientSocket> socket, Clock::time_point accepted);
    ~TeamConnection();
    TeamConnection(const TeamConnection&) = delete;
    TeamConnection& operator=(const TeamConnection&) = delete;

    // False when the wake-up descriptor could not be made; such a connection is refused.
    bool IsValid() const { return wake.IsValid(); }
    int Id() const { return id; }
    // Dotted decimal address of the client, and of this side as the client reached it.
    const std::string& Peer() const { return peer; }
    const std::string& LocalAddress() const { return local; }
    ClientSocket& Endpoint() { return *socket; }
    Clock::time_point Accepted() const { return accepted; }
    int WakeHandle() const { return wake.Handle(); }

    // The team logged in on this connection; empty until then. Any thread.
    std::string Team() const;
    void SetTeam(const std::string& name);

    // Queues `reply` for the connection thread and wakes it. Any thread.
    void Post(const Message& reply, std::int64_t verdict = 0);
    // Everything queued so far, oldest first. Connection thread.
    std::vector<Outgoing> TakeOutbox();
    // The ids of the verdicts queued so far, taken out of the queue; other replies stay.
    // Any thread.
    std::vector<std::int64_t> TakeVerdicts();
    void Wake() const;
    // Clears the wake-ups so far. Connection thread.
    void ClearWake() const;

    // Asks the connection thread to end without another word, for the log's `reason`
    // (its slot went to a newer connection). Any thread.
    void Evict(const std::string& reason);
    bool Evicted() const { return evicted.load(); }
    std::string EvictionReason() const;

    // Set by the connection thread as its last act; the thread can then be joined.
    std::atomic<bool> finished{false};
    std::thread thread;

    // Connection thread: a handler asked for the connection to close after its reply.
    bool closeAfterReply = false;
    // Connection thread: a LOGIN waiting for its check.
    std::optional<PendingLogin> pendingLogin;
    // Connection thread: requests refused before a LOGIN.
    int strangerRefusals = 0;

  private:
    const int id;
    std::unique_ptr<ClientSocket> socket;
    const std::string peer;
    const std::string local;
    const Clock::time_point accepted;
    WakeSignal wake;
    std::atomic<bool> evicted{false};
    mutable std::mutex mutex;  // team, outbox and eviction reason
    std::string team;
    std::string evictionReason;
    std::vector<Outgoing> outbox;
};

}  // namespace kelvara::server
