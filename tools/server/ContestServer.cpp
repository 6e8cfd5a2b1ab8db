#include "tools/server/ContestServer.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include "net/SystemError.h"
#include "protocol/ServerChannel.h"

namespace kelvara::server {
namespace {

constexpr int kAcceptPollMilliseconds = 200;
constexpr auto kCloseGrace = std::chrono::seconds(5);

// Reads and throws away whatever the peer sends. False once it has closed.
bool DrainUntilClosed(Socket& socket) {
    char scratch[4096];
    for (;;) {
        const int n = socket.Receive(scratch, sizeof scratch);
        if (n > 0) continue;
        return n < 0 && socket.WouldBlock();
    }
}

// A poll timeout that ends at `when`: 0 once it has passed.
int MillisecondsUntil(Clock::time_point when) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 24 * 3600 * 1000));
}

}  // namespace

ContestServer::ContestServer(ContestConfig contest, std::ostream& out)
    : config(std::move(contest)),
      log(out),
      registry(config.maxConnections, config.maxConnectionsPerAddress),
      clock(config.startInSeconds, config.lengthSeconds),
      judge(registry, log),
      store(config.submissions),
      handlers(RequestHandlers::Services{config, clock, judge, store, throttle, log}) {}

ContestServer::~ContestServer() {
    Stop();
}

bool ContestServer::Start(std::string& error) {
    if (!store.Create(error)) return false;
    listener = std::make_unique<ServerSocket>(config.port, config.listen.c_str(), kListenBacklog);
    if (!listener->IsValid()) {
        error = "cannot listen on " + config.listen + ":" + std::to_string(config.port) + ": " +
                SystemErrorText(LastSocketError());
        return false;
    }
    listener->SetNonBlocking();
    if (config.rating.empty()) {
        config.rating = config.listen + ":" + std::to_string(Port()) + "/standings";
    }
    log.Write("listening on " + config.listen + ":" + std::to_string(Port()) + "; the contest " +
              (config.startInSeconds == 0
                   ? std::string("runs")
                   : "starts in " + std::to_string(config.startInSeconds) + " s") +
              " for " + std::to_string(config.lengthSeconds) + " s");
    clock.Start([this](Phase phase) {
        log.Write(phase == Phase::Running ? "the contest has started" : "the contest has finished");
        const Message reply = RequestHandlers::PhaseReply(phase);
        for (const auto& connection : registry.LoggedIn()) connection->Post(reply);
    });
    judge.Start();
    acceptThread = std::thread(&ContestServer::AcceptLoop, this);
    return true;
}

void ContestServer::Stop() {
    if (stopping.exchange(true)) return;
    if (acceptThread.joinable()) acceptThread.join();
    clock.Stop();
    judge.Stop();
    const auto all = registry.TakeAll();
    for (const auto& connection : all) connection->Wake();
    for (const auto& connection : all) {
        if (connection->thread.joinable()) connection->thread.join();
    }
}

std::uint16_t ContestServer::Port() const {
    return listener ? listener->LocalPort() : 0;
}

void ContestServer::JoinFinished() {
    for (const auto& connection : registry.TakeFinished()) connection->thread.join();
}

void ContestServer::AcceptLoop() {
    while (!stopping.load()) {
        JoinFinished();
        pollfd p{listener->Handle(), POLLIN, 0};
        if (::poll(&p, 1, kAcceptPollMilliseconds) <= 0) continue;
        std::unique_ptr<ClientSocket> socket = listener->Accept();
        if (!socket) continue;
        auto connection =
            std::make_shared<TeamConnection>(nextConnectionId++, std::move(socket), Clock::now());
        if (!connection->IsValid()) {
            log.Write("refused a connection from " + connection->Peer() + ": " +
                      SystemErrorText(errno));
            continue;
        }
        std::shared_ptr<TeamConnection> evicted;
        switch (registry.Admit(connection, evicted)) {
            case ConnectionRegistry::Admission::ServerFull:
                log.Write("refused a connection from " + connection->Peer() +
                          ": server full, every connection has logged in");
                continue;
            case ConnectionRegistry::Admission::AddressFull:
                log.Write("refused a connection from " + connection->Peer() + ": " +
                          std::to_string(config.maxConnectionsPerAddress) +
                          " connections from that address have logged in");
                continue;
            case ConnectionRegistry::Admission::Admitted:
                break;
        }
        if (evicted) {
            log.Write(evicted.get(), "not logged in; its slot goes to connection " +
                                         std::to_string(connection->Id()) + " (" +
                                         connection->Peer() + ")");
        }
        connection->thread = std::thread(&ContestServer::Serve, this, connection);
    }
}

void ContestServer::Serve(std::shared_ptr<TeamConnection> connection) {
    Socket& socket = connection->Endpoint();
    socket.SetNonBlocking();
    ServerChannel channel(socket, handlers.Dispatcher(), CrLfLines::Refuse);
    channel.SetMaxUnreadBytes(RequestHandlers::kStrangerMaxUnread);
    RequestHandlers::Scope scope(handlers, *connection, channel);
    log.Write(connection.get(), "connected");
    const MessageTag tag(connection->Id(), 0);
    const auto loginBy = connection->Accepted() + std::chrono::seconds(config.loginTimeoutSeconds);
    // Once a connection is to be closed, the server stops reading requests and waits
    // for the client to hang up, at most kCloseGrace: closing at once would let the
    // last reply and the close arrive in one read, and a client drops such a reply.
    std::optional<Clock::time_point> closeBy;
    bool peerGone = false;
    std::string ending;  // why the server ends the connection, for the log
    std::vector<Message> unsentVerdicts;
    const auto send = [&](std::vector<TeamConnection::Outgoing> outbox) {
        for (auto& item : outbox) {
            if (!peerGone && !channel.Send(item.reply)) peerGone = true;
            if (peerGone && item.verdict) unsentVerdicts.push_back(std::move(item.reply));
        }
    };
    while (!stopping.load() && !peerGone) {
        if (connection->Evicted()) {
            ending = "its slot went to a newer connection";
            break;
        }
        const auto& pending = connection->pendingLogin;
        std::optional<Clock::time_point> wakeAt = closeBy;
        if (!closeBy && pending) {
            wakeAt = pending->checkAt;
        } else if (!closeBy && connection->Team().empty()) {
            wakeAt = loginBy;
        }
        // While a LOGIN waits, its connection reads nothing: the socket is not watched.
        pollfd fds[2] = {{socket.Handle(), static_cast<short>(pending ? 0 : POLLIN), 0},
                         {connection->WakeHandle(), POLLIN, 0}};
        if (::poll(fds, 2, wakeAt ? MillisecondsUntil(*wakeAt) : -1) < 0 && errno != EINTR) break;
        connection->ClearWake();
        if (closeBy) {
            if (Clock::now() >= *closeBy) break;
            peerGone = !DrainUntilClosed(socket);
        } else {
            if (pending && Clock::now() >= pending->checkAt) {
                handlers.CompletePendingLogin(*connection, channel);
                send(connection->TakeOutbox());
            }
            if (!pending) {
                // What a request left in the outbox (the phase after a LOGIN) goes out
                // before the next request is answered.
                while (!peerGone && !connection->closeAfterReply && !pending &&
                       channel.Receive(tag)) {
                    send(connection->TakeOutbox());
                }
                peerGone = peerGone || !channel.IsAlive();
            }
            if (!peerGone && !pending && !connection->closeAfterReply &&
                connection->Team().empty() && Clock::now() >= loginBy) {
                ending = "no LOGIN within " + std::to_string(config.loginTimeoutSeconds) + " s";
                break;
            }
        }
        send(connection->TakeOutbox());
        if (connection->closeAfterReply && !closeBy) closeBy = Clock::now() + kCloseGrace;
    }
    peerGone = peerGone || !ending.empty() || stopping.load();
    send(connection->TakeOutbox());
    if (!ending.empty()) log.Write(connection.get(), "closing: " + ending);
    ::shutdown(socket.Handle(), SHUT_RDWR);
    log.Write(connection.get(), "disconnected");
    judge.LogOut(*connection, unsentVerdicts);
    connection->finished.store(true);
}

}  // namespace kelvara::server
