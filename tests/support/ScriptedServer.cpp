/*
 * Runs a scripted contest server on its own thread. Run accepts a connection and Serve reads
 * requests from it; the dispatcher passes each to Handle, which records it and picks the scripted
 * answer. The first reply leaves through the dispatcher, the rest wait in `pending` until Serve
 * sends them. One mutex guards the script, the records and the pointer to the current connection,
 * which tests use from their own threads.
 */
#include "support/ScriptedServer.h"

#include <poll.h>
#include <sys/socket.h>

#include <stdexcept>

#include "protocol/ServerChannel.h"

namespace kelvara::test {
namespace {

// Bounds each wait, so the thread looks at `stopping` again soon and the destructor's join is not
// held up.
constexpr int kPollMilliseconds = 10;

// The server whose thread is dispatching; handlers are plain functions.
thread_local ScriptedServer* t_server = nullptr;

}  // namespace

Message MakeReply(const std::string& code, const std::string& parameter) {
    Message reply;
    StampProtocol(reply);
    reply.command = code;
    reply.parameter = parameter;
    return reply;
}

Message MakeReplyWithBody(const std::string& code, const std::string& body) {
    Message reply = MakeReply(code);
    reply.headers["Content-Length"] = std::to_string(body.size());
    reply.body = body;
    return reply;
}

std::string SizedReplyText(const std::string& code, const std::string& body) {
    std::string text;
    WriteMessageText(MakeReplyWithBody(code, body), TextForm::Reply, text);
    return text;
}

ScriptedServer::ScriptedServer(std::uint16_t port)
    : listener(port, "127.0.0.1"),
      dispatcher(table, Handle, kProtocolName, kProtocolMajor, kProtocolMinor) {
    if (!listener.IsValid()) throw std::runtime_error("scripted server cannot listen");
    listener.SetNonBlocking();
    for (const char* command :
         {"LOGIN", "LOGOUT", "GET-TASKS", "GET-COMPILERS", "RATING", "RATING-PART"}) {
        // Every command leads to the same Handle; what differs is the reply the script holds for
        // it.
        table[command] = ReplyHandlerEntry{0x0101, Handle};
    }
    table["TASK"] = ReplyHandlerEntry{0x0102, Handle};
    // Started last, when the table is complete, because the new thread uses it without a lock.
    thread = std::thread(&ScriptedServer::Run, this);
}

ScriptedServer::~ScriptedServer() {
    stopping.store(true);
    thread.join();
}

void ScriptedServer::OnRequest(const std::string& command, std::vector<Message> replies) {
    std::lock_guard<std::mutex> lock(mutex);
    // Replaces the earlier script for this command; requests already handled keep their old
    // answers.
    script[command] = std::move(replies);
}

bool ScriptedServer::Push(const Message& reply) {
    std::string text;
    if (!WriteMessageText(reply, TextForm::Reply, text)) return false;
    return PushRaw(text);
}

bool ScriptedServer::PushRaw(const std::string& bytes) {
    std::lock_guard<std::mutex> lock(mutex);
    if (current == nullptr) return false;
    return current->SendAll(bytes.data(), static_cast<int>(bytes.size()));
}

void ScriptedServer::DropConnection() {
    std::lock_guard<std::mutex> lock(mutex);
    // Only shuts the connection down. The descriptor stays open and owned by Serve, whose thread
    // may be using it right now.
    if (current != nullptr) ::shutdown(current->Handle(), SHUT_RDWR);
}

std::vector<Message> ScriptedServer::Requests() const {
    std::lock_guard<std::mutex> lock(mutex);
    return requests;
}

bool ScriptedServer::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, timeout, [&] { return requests.size() >= count; });
}

bool ScriptedServer::WaitForConnection(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex);
    // The count never goes down, so this stays true after the first connection has ended.
    return changed.wait_for(lock, timeout, [&] { return connections > 0; });
}

// Being static, it finds its server through t_server and works only on the thread that Run set up.
void ScriptedServer::Handle(const Message& request, Message& out) {
    ScriptedServer* self = t_server;
    out = Message();
    std::lock_guard<std::mutex> lock(self->mutex);
    self->requests.push_back(request);
    // Waiters wake before the reply is sent, so WaitForRequests returning does not mean the client
    // has its answer.
    self->changed.notify_all();
    auto found = self->script.find(request.command);
    if (found == self->script.end() || found->second.empty()) return;
    out = found->second.front();
    // With replies A, B, C scripted, A goes into `out` and B, C wait here.
    self->pending.assign(found->second.begin() + 1, found->second.end());
}

void ScriptedServer::Run() {
    t_server = this;
    while (!stopping.load()) {
        pollfd p{listener.Handle(), POLLIN, 0};
        if (::poll(&p, 1, kPollMilliseconds) <= 0) continue;
        std::unique_ptr<ClientSocket> connection = listener.Accept();
        if (connection) Serve(std::move(connection));
    }
}

void ScriptedServer::Serve(std::unique_ptr<ClientSocket> connection) {
    connection->SetNonBlocking();
    ServerChannel channel(*connection, dispatcher);
    {
        std::lock_guard<std::mutex> lock(mutex);
        current = connection.get();
        ++connections;
    }
    changed.notify_all();
    while (!stopping.load() && channel.IsAlive()) {
        // `connections` is read without the lock because only this thread changes it.
        while (channel.Receive(MessageTag(connections, 0))) {
            std::vector<Message> more;
            {
                std::lock_guard<std::mutex> lock(mutex);
                // The swap empties `pending` and lets the sending below run without the mutex, so
                // tests are not blocked meanwhile.
                more.swap(pending);
            }
            for (const Message& reply : more) channel.Send(reply);
        }
        pollfd p{connection->Handle(), POLLIN, 0};
        ::poll(&p, 1, kPollMilliseconds);
    }
    std::lock_guard<std::mutex> lock(mutex);
    // Cleared under the lock before the socket is destroyed, so PushRaw and DropConnection cannot
    // reach a dead one.
    current = nullptr;
}

}  // namespace kelvara::test
