/*
 * Turns the server's numbered replies into calls on the client's listener. FillReplyTable
 * registers one handler for each code in kRows, together with a flag that tells whether the reply
 * has a body. A handler takes what it needs from the headers, the parameter or the body, and
 * passes it on through RaiseEvent. DefaultReplyHandler passes on a reply whole instead of picking
 * fields from it. The parsing functions at the end keep no state and work on plain strings.
 */
#include "client/ReplyHandlers.h"

#include <utility>
#include <vector>

#include "protocol/HeaderNames.h"
#include "protocol/ParserText.h"
#include "protocol/ReplyCode.h"

namespace kelvara {
namespace {

// Reads up to `delimiter` (consumed, not kept) or the end. Fails only when it starts at
// the end of the text.
bool ReadField(const std::string& text, std::size_t& pos, char delimiter, std::string& field) {
    if (pos >= text.size()) return false;
    const std::size_t end = text.find(delimiter, pos);
    if (end == std::string::npos) {
        field.assign(text, pos, std::string::npos);
        // Leaves the position at the end, so the next call fails and the loop in ParsePairs stops.
        pos = text.size();
    } else {
        field.assign(text, pos, end - pos);
        pos = end + 1;
    }
    return true;
}

// Splits a body of "first TAB second LF" lines. "1\tSum\n2\tMax" gives (1, Sum) and (2, Max): the
// last line feed may be missing. A first part with nothing after it is dropped. The search for the
// tab does not stop at a line feed, so a line without a tab runs on into the next one.
std::vector<std::pair<std::string, std::string>> ParsePairs(const std::string& body) {
    // What follows a NUL in the body is not parsed.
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
    const std::string taskId = GetHeader(reply, header::kTaskId);
    const std::string number = GetHeader(reply, header::kSubmissionId);
    // The lambda holds the locals by reference, here and in the handlers below, so it has to run
    // before the handler returns.
    RaiseEvent([&](ClientListener& l) { l.OnQueued(taskId, number); });
}

void On200(const Message&, Message&) {
    RaiseEvent([](ClientListener& l) { l.OnAccepted(); });
}

void On201(const Message&, Message&) {
    RaiseEvent([](ClientListener& l) { l.OnConnectionClosed(); });
}

// The result and the test number go on as header text; nothing is converted or checked here.
void On202(const Message& reply, Message&) {
    const std::string taskId = GetHeader(reply, header::kTaskId);
    const std::string result = GetHeader(reply, header::kResult);
    const std::string message = GetHeader(reply, header::kMessage);
    const std::string testNumber = GetHeader(reply, header::kTestNumber);
    const std::string number = GetHeader(reply, header::kSubmissionId);
    RaiseEvent(
        [&](ClientListener& l) { l.OnVerdict(taskId, result, message, testNumber, number); });
}

// "206" and "207" are accepted (with their body) and dropped.
void Ignore(const Message&, Message&) {}

void On208(const Message& reply, Message&) {
    const std::string timeFrom = GetHeader(reply, header::kFrom);
    RaiseEvent([&](ClientListener& l) { l.OnRatingPart(timeFrom); });
}

void On209(const Message&, Message&) {
    RaiseEvent([](ClientListener& l) { l.OnContestStarted(); });
}

void On210(const Message& reply, Message&) {
    const std::string taskId = GetHeader(reply, header::kTaskId);
    const std::string number = GetHeader(reply, header::kSubmissionId);
    RaiseEvent([&](ClientListener& l) { l.OnSolvedEarlier(taskId, number); });
}

// Needs the body, so its row must be kRowSizedBody; the same holds for On212 and On213.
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
    // Cut at the first NUL before splitting, since the last part runs to the end of the text and
    // would otherwise take in what follows.
    SplitAddress(std::string(TextUpToNul(reply.body)), host, port, db);
    RaiseEvent([&](ClientListener& l) { l.OnRating(host, port, db); });
}

void On214(const Message&, Message&) {
    RaiseEvent([](ClientListener& l) { l.OnContestFinished(); });
}

void On220(const Message& reply, Message&) {
    std::string serverName, hostName;
    // The names come from the reply's parameter, not from its headers or body, so the row needs no
    // body.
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

// Of the replies from 400 up, only this one and 500 hand the listener a text from the server; for
// the others the event itself says it all.
void On404(const Message& reply, Message&) {
    const std::string message = GetHeader(reply, header::kMessage);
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
    const std::string message = GetHeader(reply, header::kMessage);
    RaiseEvent([&](ClientListener& l) { l.OnServerError(message); });
}

void On502(const Message&, Message&) {
    RaiseEvent([](ClientListener& l) { l.OnVersionNotSupported(); });
}

// Ties a code to its handler and to the flag for its body.
struct Row {
    ReplyCode code;
    std::uint16_t flags;
    ReplyHandler handler;
};

// A new code needs its row here and a flag that fits its handler: one that reads reply.body cannot
// work with kRowNoBody.
constexpr Row kRows[] = {
    {ReplyCode::WaitForStart, kRowNoBody, On100},
    {ReplyCode::SolutionQueued, kRowNoBody, On101},
    {ReplyCode::LoggedIn, kRowNoBody, On200},
    {ReplyCode::Goodbye, kRowNoBody, On201},
    {ReplyCode::Verdict, kRowNoBody, On202},
    {ReplyCode::Reserved206, kRowSizedBody, Ignore},
    {ReplyCode::Reserved207, kRowSizedBody, Ignore},
    {ReplyCode::RatingPart, kRowNoBody, On208},
    {ReplyCode::ContestStarted, kRowNoBody, On209},
    {ReplyCode::AlreadySolved, kRowNoBody, On210},
    {ReplyCode::TaskList, kRowSizedBody, On211},
    {ReplyCode::CompilerList, kRowSizedBody, On212},
    {ReplyCode::Rating, kRowSizedBody, On213},
    {ReplyCode::ContestFinished, kRowNoBody, On214},
    {ReplyCode::ServerAddress, kRowNoBody, On220},
    {ReplyCode::AccessDenied, kRowNoBody, On400},
    {ReplyCode::ChannelMismatch, kRowNoBody, On401},
    {ReplyCode::Disqualified, kRowNoBody, On402},
    {ReplyCode::ContentLengthMissing, kRowNoBody, On403},
    {ReplyCode::UnknownError, kRowNoBody, On404},
    {ReplyCode::WrongCodeWord, kRowNoBody, On405},
    {ReplyCode::Reply407, kRowNoBody, On407},
    {ReplyCode::Reply408, kRowNoBody, On408},
    {ReplyCode::ContestNotStarted, kRowNoBody, On409},
    {ReplyCode::ServerError, kRowNoBody, On500},
    {ReplyCode::VersionNotSupported, kRowNoBody, On502},
};
// Adding or removing a row stops the build until this count is changed too, so a row cannot vanish
// unnoticed.
static_assert(sizeof kRows / sizeof kRows[0] == 26);

}  // namespace

// The table is keyed by the code's text, as CodeText gives it, not by the enum value.
void FillReplyTable(ReplyTable& table) {
    for (const Row& row : kRows)
        table.insert({CodeText(row.code), ReplyHandlerEntry{row.flags, row.handler}});
}

// Hands over the whole reply, since nothing is known about which of its fields matter.
void DefaultReplyHandler(const Message& reply, Message&) {
    RaiseEvent([&](ClientListener& l) { l.OnUnhandledReply(reply); });
}

// The part before the tab becomes the number, as text, and the rest of the line the name. The
// order of the body is kept, and so are duplicates.
TaskList ParseTaskList(const std::string& body) {
    TaskList tasks;
    for (auto& [number, name] : ParsePairs(body)) tasks.push_back(TaskInfo{number, name});
    return tasks;
}

// Same layout as the task list, with the compiler's id before the tab. An empty body gives an
// empty list.
CompilerList ParseCompilerList(const std::string& body) {
    CompilerList compilers;
    for (auto& [id, name] : ParsePairs(body)) compilers.push_back(CompilerInfo{id, name});
    return compilers;
}

// Splits "host:port/db" at the first colon and the first slash after it. "host:80/a/b" gives
// "host", "80" and "a/b"; "host:80" leaves db empty. The outputs are cleared before body is read,
// so body must not be one of them.
void SplitAddress(const std::string& body, std::string& host, std::string& port, std::string& db) {
    host.clear();
    port.clear();
    db.clear();
    const std::size_t colon = body.find(':');
    // Without a colon the whole text is the host, a slash included. The port stays empty, which
    // RatingLookup reports as no address.
    if (colon == std::string::npos) {
        host = body;
        return;
    }
    host.assign(body, 0, colon);
    // Searching after the colon leaves an earlier slash in the host: "a/b:80" gives the host
    // "a/b".
    const std::size_t slash = body.find('/', colon + 1);
    if (slash == std::string::npos) {
        port.assign(body, colon + 1, std::string::npos);
        return;
    }
    // For "host:80/db" the colon is at 4 and the slash at 7, so 7 - 4 - 1 = 2 characters are
    // taken.
    port.assign(body, colon + 1, slash - colon - 1);
    db.assign(body, slash + 1, std::string::npos);
}

void ReadServerWords(const std::string& parameter, std::string& serverName, std::string& hostName) {
    const std::vector<std::string> words = SplitWords(std::string(TextUpToNul(parameter)));
    serverName = words.size() > 0 ? words[0] : std::string();
    // With three words or more the host is the third and the second is skipped; with two it is the
    // second. "A B C" gives A and C, "A B" gives A and B, and "A" leaves the host empty.
    hostName = words.size() > 2 ? words[2] : (words.size() > 1 ? words[1] : std::string());
}

}  // namespace kelvara
