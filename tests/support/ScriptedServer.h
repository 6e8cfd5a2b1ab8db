#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/ServerSocket.h"
#include "protocol/Message.h"
#include "protocol/ReplyDispatcher.h"

namespace kelvara::test {

// A reply in the server's own words.
Message MakeReply(const std::string& code, const std::string& parameter = "OK");
// The same with a body and its "Content-Length".
Message MakeReplyWithBody(const std::string& code, const std::string& body);
// That reply as the wire carries it.
std::string SizedReplyText(const std::string& code, const std::string& body);

// A small contest server for tests, built from the protocol's own server side: it
// listens on 127.0.0.1 (a port the system picks), serves one connection at a time on
// its own thread, records every request, and answers as the test scripts it.
class ScriptedServer {
  public:
    // `port` 0: one the system picks.
    explicit ScriptedServer(std::uint16_t port = 0);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    std::uint16_t Port() const { return listener.LocalPort(); }

    // From now on every request with this command is answered with `replies`, in order
    // (none: no answer at all).
    void OnRequest(const std::string& command, std::vector<Message> replies);
    // Sends a reply or raw bytes to the current connection now. False without one.
    bool Push(const Message& reply);
    bool PushRaw(const std::string& bytes);
    // Ends the current connection from the server's side.
    void DropConnection();

    std::vector<Message> Requests() const;
    bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;
    bool WaitForConnection(std::chrono::milliseconds timeout) const;

  private:
    static void Handle(const Message& request, Message& out);
    void Run();
    void Serve(std::unique_ptr<ClientSocket> connection);

    ServerSocket listener;
    ReplyTable table;
    ReplyDispatcher dispatcher;
    std::atomic<bool> stopping{false};

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::map<std::string, std::vector<Message>> script;
    std::vector<Message> requests;
    std::vector<Message> pending;  // replies after the first, sent once it has left
    ClientSocket* current = nullptr;
    int connections = 0;
    std::thread thread;
};

}  // namespace kelvara::test
