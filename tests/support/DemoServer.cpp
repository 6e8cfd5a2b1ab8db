/*
 * Writes the text of a contest file and finds the port in the line the started server prints.
 */
#include "support/DemoServer.h"

#include <chrono>
#include <regex>

#include "tools/server/ContestConfig.h"

namespace kelvara::test {

std::string DemoContest(const std::string& extra) {
    return "listen = 127.0.0.1\nport = 0\nstart_in = 0\njudge_delay_ms = 100\n"
           "team = alpha " +
           server::CodeWordHashText("alpha-2026") + "\ntask = 1 Sum\ncompiler = gcc GNU C++\n" +
           extra;
}

std::uint16_t ListeningPort(BackgroundProcess& server) {
    const std::string line = server.WaitForLine("listening on", std::chrono::seconds(10));
    std::smatch port;
    if (!std::regex_search(line, port, std::regex(":([0-9]+);"))) return 0;
    return static_cast<std::uint16_t>(std::stoi(port[1].str()));
}

}  // namespace kelvara::test
