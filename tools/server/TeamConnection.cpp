/*
 * Passes replies from any thread to the one thread that writes to the client's socket. Post queues
 * under the mutex and then raises the wake signal; the connection thread clears the signal and
 * takes the queue. Clearing must come first, or a Post between the two steps would lose its
 * wake-up.
 */
#include "tools/server/TeamConnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace kelvara::server {
namespace {

std::string LocalAddressOf(const ClientSocket& socket) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    char text[INET_ADDRSTRLEN] = "";
    if (::getsockname(socket.Handle(), reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text) == nullptr) {
        // Also the answer when the socket's own address cannot be read.
        return "127.0.0.1";
    }
    return text;
}

}  // namespace

TeamConnection::TeamConnection(int id, std::unique_ptr<ClientSocket> socket,
                               Clock::time_point accepted)
    : id(id),
      socket(std::move(socket)),
      peer(this->socket->PeerAddress()),
      local(LocalAddressOf(*this->socket)),
      accepted(accepted) {}

TeamConnection::~TeamConnection() = default;

std::string TeamConnection::Team() const {
    std::lock_guard<std::mutex> lock(mutex);
    return team;
}

void TeamConnection::SetTeam(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex);
    team = name;
}

void TeamConnection::Post(const Message& reply, std::int64_t verdict) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        outbox.push_back(Outgoing{reply, verdict});
    }
    Wake();
}

std::vector<TeamConnection::Outgoing> TeamConnection::TakeOutbox() {
    std::vector<Outgoing> taken;
    // The swap leaves the queue empty under the same lock, so a reply is handed out once, here or
    // by TakeVerdicts.
    std::lock_guard<std::mutex> lock(mutex);
    taken.swap(outbox);
    return taken;
}

std::vector<std::int64_t> TeamConnection::TakeVerdicts() {
    std::vector<std::int64_t> ids;
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<Outgoing> rest;
    for (auto& item : outbox) {
        if (item.verdict != 0) {
            ids.push_back(item.verdict);
        } else {
            rest.push_back(std::move(item));
        }
    }
    outbox.swap(rest);
    return ids;
}

void TeamConnection::Wake() const {
    wake.Raise();
}

void TeamConnection::ClearWake() const {
    wake.Clear();
}

void TeamConnection::Evict(const std::string& reason) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        evictionReason = reason;
    }
    // Set after the reason is stored, so a thread that sees Evicted() finds the reason in place.
    evicted.store(true);
    Wake();
}

std::string TeamConnection::EvictionReason() const {
    std::lock_guard<std::mutex> lock(mutex);
    return evictionReason;
}

}  // namespace kelvara::server
