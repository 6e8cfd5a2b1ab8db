#include "tools/server/ServerLog.h"

#include <ctime>

#include "tools/common/TerminalText.h"
#include "tools/server/TeamConnection.h"

namespace kelvara::server {

std::string ServerLog::Stamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char stamp[16];
    std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
    return stamp;
}

void ServerLog::Write(const TeamConnection* connection, const std::string& text) {
    const std::string stamp = Stamp();
    const std::string shown = tools::VisibleControls(text);
    std::lock_guard<std::mutex> lock(mutex);
    out << stamp << ' ';
    if (connection != nullptr) {
        out << "conn " << connection->Id() << " (" << connection->Peer() << "): ";
    }
    out << shown << '\n' << std::flush;
}

}  // namespace kelvara::server
