#include "tools/server/ContestServer.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>

#include "net/SystemError.h"
#include "protocol/Base64.h"
#include "protocol/ServerChannel.h"
#include "res/Cp1251.h"
#include "res/EventTexts.h"

namespace kelvara::server {

struct ContestServer::Connection : std::enable_shared_from_this<Connection> {
    int id = 0;
    std::unique_ptr<ClientSocket> socket;
    std::string peer;
    int wakeFd = -1;
    std::mutex outboxMutex;
    std::vector<std::string> outbox;  // reply texts, sent by the connection's thread
    std::string team;                 // empty until logged in; guarded by the server mutex
    bool closeAfterReply = false;     // the connection's thread only
    std::atomic<bool> finished{false};
    std::thread thread;

    ~Connection() {
        if (wakeFd >= 0) ::close(wakeFd);
    }

    void Wake() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd, &one, sizeof one);
    }

    void Post(const Message& reply) {
        std::string text;
        if (!WriteMessageText(reply, TextForm::Reply, text)) return;
        {
            std::lock_guard<std::mutex> lock(outboxMutex);
            outbox.push_back(std::move(text));
        }
        Wake();
    }
};

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxEchoedText = 64;
constexpr int kAcceptPollMilliseconds = 200;
constexpr int kMaxNameAttempts = 1000;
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

// The connection whose thread is dispatching; the handlers are plain functions.
thread_local ContestServer::Connection* t_connection = nullptr;
thread_local ContestServer* t_server = nullptr;

Message Reply(const char* code, const char* parameter) {
    Message reply;
    StampProtocol(reply);
    reply.command = code;
    reply.parameter = parameter;
    return reply;
}

// A reply carrying a text for the contestant, in the server's code page.
Message ReplyWithMessage(const char* code, const std::string& utf8Text) {
    Message reply = Reply(code, "Error");
    reply.headers["Message"] = Utf8ToCp1251(utf8Text);
    return reply;
}

Message ReplyWithBody(const char* code, const char* parameter, const std::string& body) {
    Message reply = Reply(code, parameter);
    reply.headers["Content-Length"] = std::to_string(body.size());
    reply.body = body;
    return reply;
}

// Client text echoed into a reply or the log: short, and never a line break.
std::string Echo(const std::string& text) {
    std::string shown = text.substr(0, kMaxEchoedText);
    for (char& c : shown) {
        if (c == '\n' || c == '\r' || c == '\0') c = ' ';
    }
    return shown;
}

// A "TASK" body is Base64 text followed by exactly one NUL byte.
bool DecodeSolutionBody(const std::string& body, std::string& source) {
    if (body.empty() || body.back() != '\0') return false;
    const std::size_t n = body.size() - 1;
    if (n % 4 != 0) return false;
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(body[i]);
        if (pr2six[c] < 64) continue;
        if (c != '=' || i + 2 < n) return false;
        for (std::size_t k = i; k < n; ++k) {
            if (body[k] != '=') return false;
        }
        break;
    }
    source.assign(n / 4 * 3, '\0');
    source.resize(static_cast<std::size_t>(Base64Decode(source.data(), body.c_str())));
    return true;
}

std::string TaskListBody(const std::vector<TaskEntry>& tasks) {
    std::string body;
    for (const auto& t : tasks) body += t.id + "\t" + Utf8ToCp1251(t.name) + "\n";
    return body;
}

std::string CompilerListBody(const std::vector<CompilerEntry>& compilers) {
    std::string body;
    for (const auto& c : compilers) body += c.id + "\t" + Utf8ToCp1251(c.name) + "\n";
    return body;
}

}  // namespace

ContestServer::ContestServer(ContestConfig config, std::ostream& log)
    : config(std::move(config)),
      log(log),
      dispatcher(table, HandleUnrouted, kProtocolName, kProtocolMajor, kProtocolMinor) {
    for (const char* command :
         {"LOGIN", "LOGOUT", "GET-TASKS", "GET-COMPILERS", "RATING", "RATING-PART"}) {
        table[command] = ReplyHandlerEntry{0x0101, HandleRouted};
    }
    table["TASK"] = ReplyHandlerEntry{0x0102, HandleRouted};
}

ContestServer::~ContestServer() {
    Stop();
}

void ContestServer::HandleRouted(const Message& request, Message& out) {
    out = Message();
    t_server->Handle(*t_connection, request, out, true);
}

void ContestServer::HandleUnrouted(const Message& request, Message& out) {
    out = Message();
    t_server->Handle(*t_connection, request, out, false);
}

bool ContestServer::Start(std::string& error) {
    std::error_code ec;
    std::filesystem::create_directories(config.submissions, ec);
    if (ec) {
        error = "cannot create " + config.submissions + ": " + ec.message();
        return false;
    }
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
    startTime = Clock::now() + std::chrono::seconds(config.startInSeconds);
    endTime = startTime + std::chrono::seconds(config.lengthSeconds);
    if (config.startInSeconds == 0) phase = Phase::Running;
    Log(nullptr, "listening on " + config.listen + ":" + std::to_string(Port()) + "; the contest " +
                     (config.startInSeconds == 0
                          ? std::string("runs")
                          : "starts in " + std::to_string(config.startInSeconds) + " s") +
                     " for " + std::to_string(config.lengthSeconds) + " s");
    acceptThread = std::thread(&ContestServer::AcceptLoop, this);
    clockThread = std::thread(&ContestServer::ClockLoop, this);
    judgeThread = std::thread(&ContestServer::JudgeLoop, this);
    return true;
}

void ContestServer::Stop() {
    if (stopping.exchange(true)) return;
    {
        std::lock_guard<std::mutex> lock(mutex);
        wake.notify_all();
    }
    if (acceptThread.joinable()) acceptThread.join();
    if (clockThread.joinable()) clockThread.join();
    if (judgeThread.joinable()) judgeThread.join();
    std::map<int, std::shared_ptr<Connection>> all;
    {
        std::lock_guard<std::mutex> lock(mutex);
        all.swap(connections);
    }
    for (auto& [id, connection] : all) connection->Wake();
    for (auto& [id, connection] : all) {
        if (connection->thread.joinable()) connection->thread.join();
    }
}

std::uint16_t ContestServer::Port() const {
    return listener ? listener->LocalPort() : 0;
}

ContestServer::Phase ContestServer::CurrentPhase() const {
    std::lock_guard<std::mutex> lock(mutex);
    return phase;
}

void ContestServer::Log(const Connection* connection, const std::string& text) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char stamp[16];
    std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
    std::lock_guard<std::mutex> lock(logMutex);
    log << stamp << ' ';
    if (connection != nullptr)
        log << "conn " << connection->id << " (" << connection->peer << "): ";
    log << text << '\n' << std::flush;
}

void ContestServer::AcceptLoop() {
    while (!stopping.load()) {
        ReapFinished();
        pollfd p{listener->Handle(), POLLIN, 0};
        if (::poll(&p, 1, kAcceptPollMilliseconds) <= 0) continue;
        std::unique_ptr<ClientSocket> socket = listener->Accept();
        if (!socket) continue;
        auto connection = std::make_shared<Connection>();
        connection->socket = std::move(socket);
        connection->peer = connection->socket->PeerAddress();
        connection->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (static_cast<int>(connections.size()) >= kMaxConnections || connection->wakeFd < 0) {
                connection->id = 0;
            } else {
                connection->id = nextConnectionId++;
                connections[connection->id] = connection;
            }
        }
        if (connection->id == 0) {
            Log(nullptr, "refused a connection from " + connection->peer + ": server full");
            continue;
        }
        connection->thread = std::thread(&ContestServer::Serve, this, connection);
    }
}

void ContestServer::ReapFinished() {
    std::vector<std::shared_ptr<Connection>> done;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto it = connections.begin(); it != connections.end();) {
            if (it->second->finished.load()) {
                done.push_back(it->second);
                it = connections.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& connection : done) connection->thread.join();
}

void ContestServer::Serve(std::shared_ptr<Connection> connection) {
    t_server = this;
    t_connection = connection.get();
    Socket& socket = *connection->socket;
    socket.SetNonBlocking();
    ServerChannel channel(socket, dispatcher);
    Log(connection.get(), "connected");
    const MessageTag tag(connection->id, 0);
    // Once a connection is to be closed, the server stops reading requests and waits
    // for the client to hang up, at most kCloseGrace: closing at once would let the
    // last reply and the close arrive in one read, and a client drops such a reply.
    std::optional<Clock::time_point> closeBy;
    bool peerGone = false;
    while (!stopping.load() && !peerGone) {
        int timeout = -1;
        if (closeBy) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(*closeBy - Clock::now());
            if (left.count() <= 0) break;
            timeout = static_cast<int>(left.count());
        }
        pollfd fds[2] = {{socket.Handle(), POLLIN, 0}, {connection->wakeFd, POLLIN, 0}};
        if (::poll(fds, 2, timeout) < 0 && errno != EINTR) break;
        std::uint64_t count;
        while (::read(connection->wakeFd, &count, sizeof count) > 0) {
        }
        if (!closeBy) {
            while (!connection->closeAfterReply && channel.Receive(tag)) {
            }
            peerGone = !channel.IsAlive();
        } else {
            peerGone = !DrainUntilClosed(socket);
        }
        std::vector<std::string> outbox;
        {
            std::lock_guard<std::mutex> lock(connection->outboxMutex);
            outbox.swap(connection->outbox);
        }
        for (const std::string& text : outbox) {
            if (!socket.SendAll(text.data(), static_cast<int>(text.size()))) {
                peerGone = true;
                break;
            }
        }
        if (connection->closeAfterReply && !closeBy) closeBy = Clock::now() + kCloseGrace;
    }
    ::shutdown(socket.Handle(), SHUT_RDWR);
    Log(connection.get(), "disconnected");
    connection->finished.store(true);
}

void ContestServer::Handle(Connection& connection, const Message& request, Message& out,
                           bool routed) {
    if (!routed) {
        OnUnrouted(connection, request, out);
        return;
    }
    const std::string& command = request.command;
    if (command == "LOGIN") {
        OnLogin(connection, request, out);
        return;
    }
    std::string team;
    Phase now;
    {
        std::lock_guard<std::mutex> lock(mutex);
        team = connection.team;
        now = phase;
    }
    if (command == "LOGOUT") {
        Log(&connection, "LOGOUT");
        out = Reply("201", "Bye");
        connection.closeAfterReply = true;
        return;
    }
    if (team.empty()) {
        Log(&connection, command + " before LOGIN: 400");
        out = Reply("400", "Denied");
        return;
    }
    if (command == "GET-TASKS" || command == "GET-COMPILERS") {
        if (now == Phase::BeforeStart) {
            Log(&connection, command + " before the start: 409");
            out = Reply("409", "Not started");
        } else if (command == "GET-TASKS") {
            Log(&connection, "GET-TASKS: 211");
            out = ReplyWithBody("211", "Tasks", TaskListBody(config.tasks));
        } else {
            Log(&connection, "GET-COMPILERS: 212");
            out = ReplyWithBody("212", "Compilers", CompilerListBody(config.compilers));
        }
    } else if (command == "TASK") {
        OnTask(connection, request, out);
    } else if (command == "RATING") {
        Log(&connection, "RATING: 213");
        out = ReplyWithBody("213", "Rating", config.rating);
    } else if (command == "RATING-PART") {
        Log(&connection, "RATING-PART: 208");
        out = Reply("208", "Rating part");
        out.headers["From"] = GetHeader(request, "From");
    }
}

void ContestServer::OnLogin(Connection& connection, const Message& request, Message& out) {
    const auto hash = HashCodeWord(GetHeader(request, "Password"));
    const TeamEntry* found = nullptr;
    for (const TeamEntry& team : config.teams) {
        if (CRYPTO_memcmp(team.codeWordHash.data(), hash.data(), hash.size()) == 0) found = &team;
    }
    if (found == nullptr) {
        Log(&connection, "LOGIN refused: unknown code word (405, closing)");
        out = Reply("405", "Wrong code word");
        connection.closeAfterReply = true;
        return;
    }
    Phase now;
    {
        std::lock_guard<std::mutex> lock(mutex);
        connection.team = found->name;
        now = phase;
    }
    Log(&connection, "team " + found->name + " logged in");
    out = Reply("200", "OK");
    if (now == Phase::BeforeStart) {
        connection.Post(Reply("100", "Wait"));
    } else if (now == Phase::Running) {
        connection.Post(Reply("209", "Started"));
    } else {
        connection.Post(Reply("214", "Finished"));
    }
}

void ContestServer::OnTask(Connection& connection, const Message& request, Message& out) {
    std::string team;
    Phase now;
    {
        std::lock_guard<std::mutex> lock(mutex);
        team = connection.team;
        now = phase;
    }
    if (now == Phase::BeforeStart) {
        Log(&connection, "TASK before the start: 409");
        out = Reply("409", "Not started");
        return;
    }
    if (now == Phase::Finished) {
        Log(&connection, "TASK after the end: 404");
        out = ReplyWithMessage("404", "Олимпиада закончилась, решения больше не принимаются");
        return;
    }
    std::string taskId = GetHeader(request, "Task-Id");
    if (taskId.empty()) taskId = GetHeader(request, "Task");
    const std::string compilerId = GetHeader(request, "Compiler");
    auto task = std::find_if(config.tasks.begin(), config.tasks.end(),
                             [&](const TaskEntry& t) { return t.id == taskId; });
    if (task == config.tasks.end()) {
        Log(&connection, "TASK for unknown task \"" + Echo(taskId) + "\": 404");
        out = ReplyWithMessage("404", "Неизвестная задача: " + Echo(taskId));
        return;
    }
    auto compiler = std::find_if(config.compilers.begin(), config.compilers.end(),
                                 [&](const CompilerEntry& c) { return c.id == compilerId; });
    if (compiler == config.compilers.end()) {
        Log(&connection, "TASK with unknown compiler \"" + Echo(compilerId) + "\": 404");
        out = ReplyWithMessage("404", "Неизвестный компилятор: " + Echo(compilerId));
        return;
    }
    std::string source;
    if (!DecodeSolutionBody(request.body, source)) {
        Log(&connection, "TASK " + task->id + " with a body that is not Base64 and one NUL: 404");
        out = ReplyWithMessage(
            "404", "Тело решения должно быть текстом Base64, за которым следует один нулевой байт");
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (solved.count({team, task->id}) != 0) {
            Log(&connection, "TASK " + task->id + " already solved: 210");
            out = Reply("210", "Solved before");
            out.headers["Task-Id"] = task->id;
            return;
        }
    }
    std::string fileName;
    if (!StoreSolution(team, task->id, compiler->id, source, fileName)) {
        Log(&connection, "TASK " + task->id + ": cannot store the solution: 500");
        out = ReplyWithMessage("500", "не удалось сохранить решение");
        return;
    }
    std::int32_t result = task->result;
    std::string testNumber = task->testNumber;
    for (const MarkerRule& rule : config.markers) {
        if (source.find(rule.marker) != std::string::npos) {
            result = rule.result;
            testNumber = rule.testNumber;
            break;
        }
    }
    Log(&connection, "TASK " + task->id + " compiler " + compiler->id + ", " +
                         std::to_string(source.size()) + " bytes, stored as " + fileName +
                         ": 101, verdict " + ResultName(result) + " follows");
    out = Reply("101", "Queued");
    out.headers["Task-Id"] = task->id;
    {
        std::lock_guard<std::mutex> lock(mutex);
        verdicts.push_back(
            Verdict{Clock::now() + std::chrono::milliseconds(config.judgeDelayMilliseconds),
                    connection.weak_from_this(), team, task->id, result, testNumber});
    }
    wake.notify_all();
}

void ContestServer::OnUnrouted(Connection& connection, const Message& request, Message& out) {
    if (request.command == "TASK" && GetHeader(request, "Content-Length") == "-1") {
        Log(&connection, "TASK without Content-Length: 403");
        out = Reply("403", "No Content-Length");
        return;
    }
    const ProtocolVersion supported{kProtocolMinor, kProtocolMajor};
    if (ReplyDispatcher::SameProtocolName(request.protocol, kProtocolName) &&
        !(request.protocol_version == supported) && table.count(request.command) != 0) {
        Log(&connection, request.command + " in an unsupported version: 502");
        out = Reply("502", "Version not supported");
        return;
    }
    Log(&connection, "malformed or unknown request \"" + Echo(request.command) + "\": 404");
    out = ReplyWithMessage("404", "Неверный запрос: " + Echo(request.command));
}

bool ContestServer::StoreSolution(const std::string& team, const std::string& task,
                                  const std::string& compiler, const std::string& source,
                                  std::string& fileName) {
    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
        int sequence;
        {
            std::lock_guard<std::mutex> lock(mutex);
            sequence = nextSubmission++;
        }
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "%06d", sequence);
        // Team, task and compiler ids are letters, digits, "-" and "_" (checked when the
        // contest file is read), and the task and compiler were looked up in it.
        fileName = std::string(prefix) + "-" + team + "-task" + task + "-" + compiler + ".src";
        const std::string path = config.submissions + "/" + fileName;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;  // left by an earlier run
            return false;
        }
        std::size_t written = 0;
        while (written < source.size()) {
            const ssize_t n = ::write(fd, source.data() + written, source.size() - written);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            written += static_cast<std::size_t>(n);
        }
        const bool ok = written == source.size() && ::fsync(fd) == 0;
        ::close(fd);
        return ok;
    }
    return false;
}

void ContestServer::Broadcast(const Message& reply) {
    std::vector<std::shared_ptr<Connection>> teams;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto& [id, connection] : connections) {
            if (!connection->team.empty()) teams.push_back(connection);
        }
    }
    for (auto& connection : teams) connection->Post(reply);
}

void ContestServer::ClockLoop() {
    std::unique_lock<std::mutex> lock(mutex);
    if (phase == Phase::BeforeStart) {
        if (wake.wait_until(lock, startTime, [&] { return stopping.load(); })) return;
        phase = Phase::Running;
        lock.unlock();
        Log(nullptr, "the contest has started");
        Broadcast(Reply("209", "Started"));
        lock.lock();
    }
    if (wake.wait_until(lock, endTime, [&] { return stopping.load(); })) return;
    phase = Phase::Finished;
    lock.unlock();
    Log(nullptr, "the contest has finished");
    Broadcast(Reply("214", "Finished"));
}

void ContestServer::JudgeLoop() {
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopping.load()) {
        auto next =
            std::min_element(verdicts.begin(), verdicts.end(),
                             [](const Verdict& a, const Verdict& b) { return a.due < b.due; });
        if (next == verdicts.end()) {
            wake.wait(lock);
            continue;
        }
        if (Clock::now() < next->due) {
            wake.wait_until(lock, next->due);
            continue;
        }
        Verdict verdict = std::move(*next);
        verdicts.erase(next);
        if (verdict.result == 0) solved.insert({verdict.team, verdict.task});
        lock.unlock();
        Message reply = Reply("202", "Checked");
        reply.headers["Task-Id"] = verdict.task;
        reply.headers["Result"] = std::to_string(verdict.result);
        reply.headers["Message"] = ResultName(verdict.result);
        reply.headers["Test-Number"] = verdict.testNumber;  // empty for results 0 and 1
        if (auto connection = verdict.connection.lock()) {
            connection->Post(reply);
            Log(connection.get(),
                "verdict for task " + verdict.task + ": " + ResultName(verdict.result));
        } else {
            Log(nullptr, "verdict for team " + verdict.team + ", task " + verdict.task +
                             " dropped: the team has gone");
        }
        lock.lock();
    }
}

}  // namespace kelvara::server
