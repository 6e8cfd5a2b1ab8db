#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/server/ContestConfig.h"
#include "tools/server/TeamConnection.h"

namespace kelvara::server {

// The server's connection slots. A stranger (a connection not logged in) never keeps a
// team out: when the server, or the client's address, has no slot left, a new
// connection takes the slot of the oldest stranger there. Thread-safe.
class ConnectionRegistry {
  public:
    enum class Admission { Admitted, ServerFull, AddressFull };

    // `maxConnections` is capped at kMaxConnections (ContestConfig.h); `maxPerAddress` 0 means no
    // limit.
    ConnectionRegistry(int maxConnections, int maxPerAddress);

    // Takes `connection` into a slot, evicting the oldest stranger (in the whole server,
    // or from the same address when that is what is full) to make room. The evicted
    // connection keeps running until it sees its eviction (and logs its reason); it is
    // joined like any other.
    Admission Admit(const std::shared_ptr<TeamConnection>& connection);

    // Connections whose thread has ended, now out of the registry; the caller joins them.
    std::vector<std::shared_ptr<TeamConnection>> TakeFinished();
    // Every connection, evicted ones still running included; the registry is left empty.
    std::vector<std::shared_ptr<TeamConnection>> TakeAll();

    // The connection `id` while it holds a slot, or null.
    std::shared_ptr<TeamConnection> Find(int id) const;
    // The connections logged in as `team` and not evicted, oldest first.
    std::vector<std::shared_ptr<TeamConnection>> TeamConnections(const std::string& team) const;
    // Every connection that is logged in.
    std::vector<std::shared_ptr<TeamConnection>> LoggedIn() const;

  private:
    std::shared_ptr<TeamConnection> OldestStranger(const std::string* address) const;

    const int maxConnections;
    const int maxPerAddress;
    mutable std::mutex mutex;
    std::map<int, std::shared_ptr<TeamConnection>> held;  // the slots, by id: oldest first
    std::vector<std::shared_ptr<TeamConnection>> evictedRunning;
};

}  // namespace kelvara::server
