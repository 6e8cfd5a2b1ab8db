/*
 * Opens one contest team's connection for the benchmarks: the connect and the LOGIN run on the
 * still blocking socket, and only then is it made non-blocking.
 */
#include "bench/TeamLogin.h"

#include <string>

namespace kelvara::bench {

std::unique_ptr<ClientSocket> ConnectTeam(std::uint16_t port, int team) {
    auto socket = std::make_unique<ClientSocket>();
    if (!socket->Connect("127.0.0.1", port)) return nullptr;
    const std::string login =
        "LOGIN team ARENIKA/1.0\nPassword: word" + std::to_string(team) + "\n\n";
    socket->SendAll(login.data(), static_cast<int>(login.size()));
    socket->SetNonBlocking();
    return socket;
}

}  // namespace kelvara::bench
