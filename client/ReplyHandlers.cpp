#include "client/ReplyHandlers.h"

#include <utility>
#include <vector>

#include "protocol/ParserText.h"

namespace kelvara {
namespace {

// Reads up to `delimiter` (consumed, not kept) or the end. Fails only when it starts at
// the end of the text.
bool ReadField(const std::string& text, std::size_t& pos, char delimiter, std::string& field) {
    if (pos >= text.size()) return false;
    const std::size_t end = text.find(delimiter, pos);
    if (end == std::string::npos) {
        field.assign(text, pos, std::string::npos);
        pos = text.size();
    } else {
        field.assign(text, pos, end - pos);
        pos = end + 1;
    }
    return true;
}

std::vector<std::pair<std::string, std::string>> ParsePairs(const std::string& body) {
    const std::string text(TextUpToNul(body));
    std::vector<std::pair<std::string, std::string>> pairs;
    std::size_t pos = 0;
    std::string first, second;
    while (ReadField(text, pos, '\t', first) && ReadField(text, pos, '\n', second)) {
        pairs.emplace_back(first, second);
    }
    return pairs;
}

// Handlers reach the listener only through RaiseEvent. Before any ContestClient exists
// there is none, and the event is dropped.
void On100(const Message&, Message&) {
    RaiseEvent([](ClientListener& l) { l.OnWaitForStart(); });
}

void On101(const Message& reply, Message&) {
    const std::string taskId = GetHeader(reply, "Task-Id");
    RaiseEvent([&](ClientListener& l) { l.OnSolutionQueued(taskId); });
}

void On200(const Message&, Message&) {
    RaiseEvent([](ClientListener& l) { l.OnAccepted(); });
}

void On201(const Message&, Message&) {
    RaiseEvent([](ClientListener& l) { l.OnConnectionClosed(); });
}

void On202(const Message& reply, Message&) {
    const std::string taskId = GetHeader(reply, "Task-Id");
    const std::string result = GetHeader(reply, "Result");
    const std::string message = GetHeader(reply, "Message");
    const std::string testNumber = GetHeader(reply, "Test-Number");
    RaiseEvent([&](ClientListener& l) { l.OnVerdict(taskId, result, message, testNumber); });
}

// "206" and "207" are accepted (with their body) and dropped.
void Ignore(const Message&, Message&) {}

void On208(const Message& reply, Message&) {
    const std::string timeFrom = GetHeader(reply, "From");
    RaiseEvent([&](ClientListener& l) { l.OnRatingPart(timeFrom); });
}

void On209(const Message&, Message&) {
    RaiseEvent([](ClientListener& l) { l.OnContestStarted(); });
}

void On210(const Message& reply, Message&) {
    const std::string taskId = GetHeader(reply, "Task-Id");
    RaiseEvent([&](ClientListener& l) { l.OnTaskAlreadySolved(taskId); });
}

void On211(const Message& reply, Message&) {
    const TaskList tasks = ParseTaskList(reply.body);
    RaiseEvent([&](ClientListener& l) { l.OnTaskList(tasks); });
}

void On212(const Message& reply, Message&) {
    const CompilerList compilers = ParseCompilerList(reply.body);
    RaiseEvent([&](ClientListener& l) { l.OnCompilerList(compilers); });
}

void On213(const Message& reply, Message&) {
    std::string host, port, db;
    SplitAddress(std::string(TextUpToNul(reply.body)), host, port, db);
    RaiseEvent([&](ClientListener& l) { l.OnRating(host, port, db); });
}

void On214(const Message&, Message&) {
    RaiseEvent([](ClientListener& l) { l.OnContestFinished(); });
}

void On220(const Message& reply, Message&) {
    std::string serverName, hostName;
    ReadServerWords(reply.parameter, serverName, hostName);
    RaiseEvent([&](ClientListener& l) { l.OnServerAddress(serverName, hostName); });
}

void On400(const Message&, Message&) {
    RaiseEvent([](ClientListener& l) { l.OnAccessDenied(); });
}
void On401(const Message&, Message&) {
    RaiseEvent([](ClientListener& l) { l.OnChannelMismatch(); });
}
void On402(const Message&, Message&) {
    RaiseEvent([](ClientListener& l) { l.OnDisqualified(); });
}
void On403(const Message&, Message&) {
    RaiseEvent([](ClientListener& l) { l.OnContentLengthMissing(); });
}

void On404(const Message& reply, Message&) {
    const std::string message = GetHeader(reply, "Message");
    RaiseEvent([&](ClientListener& l) { l.OnUnknownError(message); });
}

void On405(const Message&, Message&) {
    RaiseEvent([](ClientListener& l) { l.OnWrongCodeWord(); });
}
void On407(const Message&, Message&) {
    RaiseEvent([](ClientListener& l) { l.OnReply407(); });
}
void On408(const Message&, Message&) {
    RaiseEvent([](ClientListener& l) { l.OnReply408(); });
}
void On409(const Message&, Message&) {
    RaiseEvent([](ClientListener& l) { l.OnContestNotStarted(); });
}

void On500(const Message& reply, Message&) {
    const std::string message = GetHeader(reply, "Message");
    RaiseEvent([&](ClientListener& l) { l.OnServerError(message); });
}

void On502(const Message&, Message&) {
    RaiseEvent([](ClientListener& l) { l.OnVersionNotSupported(); });
}

struct Row {
    const char* code;
    std::uint16_t flags;
    ReplyHandler handler;
};

constexpr Row kRows[] = {
    {"100", kRowNoBody, On100},     {"101", kRowNoBody, On101},    {"200", kRowNoBody, On200},
    {"201", kRowNoBody, On201},     {"202", kRowNoBody, On202},    {"206", kRowSizedBody, Ignore},
    {"207", kRowSizedBody, Ignore}, {"208", kRowNoBody, On208},    {"209", kRowNoBody, On209},
    {"210", kRowNoBody, On210},     {"211", kRowSizedBody, On211}, {"212", kRowSizedBody, On212},
    {"213", kRowSizedBody, On213},  {"214", kRowNoBody, On214},    {"220", kRowNoBody, On220},
    {"400", kRowNoBody, On400},     {"401", kRowNoBody, On401},    {"402", kRowNoBody, On402},
    {"403", kRowNoBody, On403},     {"404", kRowNoBody, On404},    {"405", kRowNoBody, On405},
    {"407", kRowNoBody, On407},     {"408", kRowNoBody, On408},    {"409", kRowNoBody, On409},
    {"500", kRowNoBody, On500},     {"502", kRowNoBody, On502},
};
static_assert(sizeof kRows / sizeof kRows[0] == 26);

}  // namespace

void FillReplyTable(ReplyTable& table) {
    for (const Row& row : kRows)
        table.insert({row.code, ReplyHandlerEntry{row.flags, row.handler}});
}

void DefaultReplyHandler(const Message& reply, Message&) {
    RaiseEvent([&](ClientListener& l) { l.OnUnhandledReply(reply); });
}

TaskList ParseTaskList(const std::string& body) {
    TaskList tasks;
    for (auto& [number, name] : ParsePairs(body)) tasks.push_back(TaskInfo{number, name});
    return tasks;
}

CompilerList ParseCompilerList(const std::string& body) {
    CompilerList compilers;
    for (auto& [id, name] : ParsePairs(body)) compilers.push_back(CompilerInfo{id, name});
    return compilers;
}

void SplitAddress(const std::string& body, std::string& host, std::string& port, std::string& db) {
    host.clear();
    port.clear();
    db.clear();
    const std::size_t colon = body.find(':');
    if (colon == std::string::npos) {
        host = body;
        return;
    }
    host.assign(body, 0, colon);
    const std::size_t slash = body.find('/', colon + 1);
    if (slash == std::string::npos) {
        port.assign(body, colon + 1, std::string::npos);
        return;
    }
    port.assign(body, colon + 1, slash - colon - 1);
    db.assign(body, slash + 1, std::string::npos);
}

void ReadServerWords(const std::string& parameter, std::string& serverName, std::string& hostName) {
    const std::vector<std::string> words = SplitWords(std::string(TextUpToNul(parameter)));
    serverName = words.size() > 0 ? words[0] : std::string();
    hostName = words.size() > 2 ? words[2] : (words.size() > 1 ? words[1] : std::string());
}

}  // namespace kelvara
