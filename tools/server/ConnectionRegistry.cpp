/*
 * Tracks connections in two places under one mutex: a map of those holding a slot and a list of
 * evicted ones whose threads may still run. Admit moves a connection from the first to the second
 * when it needs room. TakeFinished and TakeAll hand connections from both back to the caller,
 * which joins them after the lock is released. The lookups search the slots alone, so an evicted
 * connection is no longer found.
 */
#include "tools/server/ConnectionRegistry.h"

#include <algorithm>

namespace kelvara::server {

// A total below 1 becomes 1, and a negative address limit becomes 0, which Admit reads as no
// limit.
ConnectionRegistry::ConnectionRegistry(int maxConnections, int maxPerAddress)
    : maxConnections(std::clamp(maxConnections, 1, kMaxConnections)),
      maxPerAddress(std::max(maxPerAddress, 0)) {}

// The caller must hold the mutex. The map runs in id order, so the first match has the lowest id;
// a null `address` searches the whole server.
std::shared_ptr<TeamConnection> ConnectionRegistry::OldestStranger(
    const std::string* address) const {
    for (const auto& [id, connection] : held) {
        if (address != nullptr && connection->Peer() != *address) continue;
        if (connection->Team().empty() && !connection->Evicted()) return connection;
    }
    return nullptr;
}

ConnectionRegistry::Admission ConnectionRegistry::Admit(
    const std::shared_ptr<TeamConnection>& connection) {
    std::lock_guard<std::mutex> lock(mutex);
    Admission refusal = Admission::Admitted;
    const std::string* fromAddress = nullptr;
    if (maxPerAddress > 0) {
        const auto sameAddress = std::count_if(held.begin(), held.end(), [&](const auto& slot) {
            return slot.second->Peer() == connection->Peer();
        });
        // With a limit of 2 and two connections from this address, a third must replace a stranger
        // from that same address; evicting one from elsewhere would not lower its count.
        if (sameAddress >= maxPerAddress) {
            refusal = Admission::AddressFull;
            fromAddress = &connection->Peer();
        }
    }
    if (refusal == Admission::Admitted && static_cast<int>(held.size()) >= maxConnections) {
        refusal = Admission::ServerFull;
    }
    if (refusal != Admission::Admitted) {
        // One eviction is enough even if both limits are reached: the newcomer replaces a held
        // connection, so the total stays the same.
        const auto evicted = OldestStranger(fromAddress);
        if (!evicted) return refusal;
        held.erase(evicted->Id());
        // The thread still has to be joined, so the connection stays listed here until
        // TakeFinished or TakeAll hands it over.
        evictedRunning.push_back(evicted);
        evicted->Evict("not logged in; its slot went to connection " +
                       std::to_string(connection->Id()) + " (" + connection->Peer() + ")");
    }
    held[connection->Id()] = connection;
    return Admission::Admitted;
}

std::vector<std::shared_ptr<TeamConnection>> ConnectionRegistry::TakeFinished() {
    std::vector<std::shared_ptr<TeamConnection>> done;
    std::lock_guard<std::mutex> lock(mutex);
    for (auto it = held.begin(); it != held.end();) {
        if (it->second->finished.load()) {
            done.push_back(it->second);
            it = held.erase(it);
        } else {
            ++it;
        }
    }
    // Running connections go to the front; those from `still` onward have finished and are moved
    // to the result.
    auto still = std::partition(evictedRunning.begin(), evictedRunning.end(),
                                [](const auto& c) { return !c->finished.load(); });
    done.insert(done.end(), still, evictedRunning.end());
    evictedRunning.erase(still, evictedRunning.end());
    return done;
}

std::vector<std::shared_ptr<TeamConnection>> ConnectionRegistry::TakeAll() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::shared_ptr<TeamConnection>> all;
    all.swap(evictedRunning);
    for (auto& [id, connection] : held) all.push_back(connection);
    held.clear();
    return all;
}

std::shared_ptr<TeamConnection> ConnectionRegistry::Find(int id) const {
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = held.find(id);
    return found == held.end() ? nullptr : found->second;
}

std::vector<std::shared_ptr<TeamConnection>> ConnectionRegistry::TeamConnections(
    const std::string& team) const {
    std::vector<std::shared_ptr<TeamConnection>> found;
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& [id, connection] : held) {
        // Team() is empty before login, so an empty `team` would match strangers.
        if (!connection->Evicted() && connection->Team() == team) found.push_back(connection);
    }
    return found;
}

std::vector<std::shared_ptr<TeamConnection>> ConnectionRegistry::LoggedIn() const {
    std::vector<std::shared_ptr<TeamConnection>> teams;
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& [id, connection] : held) {
        if (!connection->Team().empty()) teams.push_back(connection);
    }
    return teams;
}

}  // namespace kelvara::server
