#include "tools/server/RequestHandlers.h"

#include <openssl/crypto.h>

#include <algorithm>

#include "protocol/Base64.h"
#include "protocol/Cp1251.h"
#include "protocol/HeaderNames.h"
#include "protocol/MessageParser.h"
#include "protocol/ParserText.h"
#include "protocol/ReplyCode.h"
#include "protocol/RequestNames.h"
#include "protocol/ServerChannel.h"
#include "protocol/Verdict.h"
#include "tools/common/TerminalText.h"
#include "tools/server/JudgeWorkers.h"
#include "tools/server/ProblemSet.h"
#include "tools/server/VerdictDelivery.h"
#include "tools/server/LoginThrottle.h"
#include "tools/server/ReceiveBudget.h"
#include "tools/server/SubmissionQuota.h"
#include "tools/server/ServerLog.h"
#include "tools/server/TeamConnection.h"

namespace kelvara::server {
namespace {

constexpr std::size_t kMaxEchoedText = 64;

Message Reply(ReplyCode code, const char* parameter) {
    Message reply;
    StampProtocol(reply);
    reply.command = CodeText(code);
    reply.parameter = parameter;
    return reply;
}

// A reply carrying a text for the contestant, in the server's code page.
Message ReplyWithMessage(ReplyCode code, const std::string& utf8Text) {
    Message reply = Reply(code, "Error");
    reply.headers[header::kMessage] = Utf8ToCp1251(utf8Text);
    return reply;
}

Message ReplyWithBody(ReplyCode code, const char* parameter, const std::string& body) {
    Message reply = Reply(code, parameter);
    reply.headers[header::kContentLength] = std::to_string(body.size());
    reply.body = body;
    return reply;
}

// A header value echoed into a reply or the log: short, its control characters visible.
std::string Echo(const std::string& text) {
    return tools::VisibleControls(text.substr(0, kMaxEchoedText));
}

bool IsDecimal(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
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

template <typename Entry>
std::string ListBody(const std::vector<Entry>& entries) {
    std::string body;
    for (const auto& e : entries) body += e.id + "\t" + Utf8ToCp1251(e.name) + "\n";
    return body;
}

}  // namespace

Message RequestHandlers::PhaseReply(ContestClock::Phase phase) {
    switch (phase) {
        case ContestClock::Phase::BeforeStart:
            return Reply(ReplyCode::WaitForStart, "Wait");
        case ContestClock::Phase::Running:
            return Reply(ReplyCode::ContestStarted, "Started");
        case ContestClock::Phase::Finished:
            break;
    }
    return Reply(ReplyCode::ContestFinished, "Finished");
}

thread_local RequestHandlers::Context* RequestHandlers::current = nullptr;

RequestHandlers::RequestHandlers(const Services& services)
    : services(services),
      dispatcher(table, Refused, kProtocolName, kProtocolMajor, kProtocolMinor) {
    struct Row {
        const char* command;
        std::uint16_t flags;
        ReplyHandler route;
    };
    static const Row kRows[] = {
        {request::kLogin, 0x0101, Route<&RequestHandlers::OnLogin, Access::Anyone>},
        {request::kLogout, 0x0101, Route<&RequestHandlers::OnLogout, Access::Anyone>},
        {request::kGetTasks, 0x0101, Route<&RequestHandlers::OnGetTasks, Access::Team>},
        {request::kGetCompilers, 0x0101, Route<&RequestHandlers::OnGetCompilers, Access::Team>},
        {request::kTask, 0x0102, Route<&RequestHandlers::OnTask, Access::Team>},
        {request::kRating, 0x0101, Route<&RequestHandlers::OnRating, Access::Anyone>},
        {request::kRatingPart, 0x0101, Route<&RequestHandlers::OnRatingPart, Access::Team>},
    };
    for (const Row& row : kRows) table[row.command] = ReplyHandlerEntry{row.flags, row.route};
}

RequestHandlers::Scope::Scope(RequestHandlers& handlers, TeamConnection& connection,
                              ServerChannel& channel)
    : context{handlers, connection, channel} {
    current = &context;
}

RequestHandlers::Scope::~Scope() {
    current = nullptr;
}

template <RequestHandlers::Member handler, RequestHandlers::Access access>
void RequestHandlers::Route(const Message& request, Message& out) {
    out = Message();
    Context& context = *current;
    RequestHandlers& self = context.handlers;
    if (access == Access::Team && context.connection.Team().empty()) {
        self.services.log.Write(&context.connection, request.command + " before LOGIN: 400");
        out = Reply(ReplyCode::AccessDenied, "Denied");
        self.CountStrangerRefusal(context.connection);
        return;
    }
    (self.*handler)(context, request, out);
}

void RequestHandlers::Refused(const Message& request, Message& out) {
    out = Message();
    current->handlers.OnRefused(*current, request, out);
    current->handlers.CountStrangerRefusal(current->connection);
}

void RequestHandlers::CountStrangerRefusal(TeamConnection& connection) {
    if (!connection.Team().empty() || connection.closeAfterReply) return;
    if (++connection.strangerRefusals < kStrangerRefusals) return;
    services.log.Write(&connection, std::to_string(kStrangerRefusals) +
                                        " requests refused before LOGIN: closing");
    connection.closeAfterReply = true;
}

void RequestHandlers::OnLogin(Context& context, const Message& request, Message& out) {
    TeamConnection& connection = context.connection;
    const auto now = Clock::now();
    const auto checkAt = services.throttle.Admit(connection.Peer(), now);
    const auto hash = HashCodeWord(GetHeader(request, header::kPassword));
    if (checkAt <= now) {
        CheckLogin(connection, context.channel, hash, out);
        return;
    }
    // Answered by CompletePendingLogin; the connection reads nothing more until then.
    connection.pendingLogin = TeamConnection::PendingLogin{checkAt, hash};
}

void RequestHandlers::CompletePendingLogin(TeamConnection& connection, ServerChannel& channel) {
    if (!connection.pendingLogin) return;
    const auto hash = connection.pendingLogin->codeWordHash;
    connection.pendingLogin.reset();
    Message out;
    CheckLogin(connection, channel, hash, out);
    channel.Send(out);
}

void RequestHandlers::RequestTimedOut(TeamConnection& connection, ServerChannel& channel) {
    const std::string limit = std::to_string(services.config.requestTimeoutSeconds);
    services.log.Write(&connection,
                       "a request not received whole within " + limit + " s: 404, closing");
    channel.Send(ReplyWithMessage(
        ReplyCode::UnknownError,
        "Request not received whole within " + limit + " s: the connection is closed"));
    connection.closeAfterReply = true;
}

void RequestHandlers::CheckLogin(TeamConnection& connection, ServerChannel& channel,
                                 const std::array<unsigned char, 32>& codeWordHash, Message& out) {
    const TeamEntry* found = nullptr;
    for (const TeamEntry& team : services.config.teams) {
        if (CRYPTO_memcmp(team.codeWordHash.data(), codeWordHash.data(), codeWordHash.size()) ==
            0) {
            found = &team;
        }
    }
    if (found == nullptr) {
        services.log.Write(&connection, "LOGIN refused: unknown code word (405, closing)");
        if (services.throttle.Failed(connection.Peer(), Clock::now())) {
            services.log.Write(std::to_string(LoginThrottle::kFreeFailures) +
                               " wrong code words from " + connection.Peer() +
                               ": its further login attempts are slowed, up to " +
                               std::to_string(LoginThrottle::kMaxDelay.count()) + " ms each");
        }
        out = Reply(ReplyCode::WrongCodeWord, "Wrong code word");
        connection.closeAfterReply = true;
        return;
    }
    services.log.Write(&connection, "team " + found->name + " logged in");
    out = Reply(ReplyCode::LoggedIn, "OK");
    // Larger bodies are read once the server has room for them (ReceiveBudget).
    channel.SetMaxUnreadBytes(ReceiveBudget::kFreeBytes);
    // The phase is read after the team is bound, so that a start or an end in between
    // reaches the team either way: from the clock's broadcast or from here.
    services.delivery.LogIn(connection, found->name,
                         [&] { connection.Post(PhaseReply(services.clock.Now())); });
}

void RequestHandlers::OnLogout(Context& context, const Message&, Message& out) {
    services.log.Write(&context.connection, "LOGOUT");
    out = Reply(ReplyCode::Goodbye, "Bye");
    context.connection.closeAfterReply = true;
}

void RequestHandlers::OnGetTasks(Context& context, const Message& request, Message& out) {
    AnswerList(context, request, ReplyCode::TaskList, "Tasks", ListBody(services.config.tasks),
               out);
}

void RequestHandlers::OnGetCompilers(Context& context, const Message& request, Message& out) {
    AnswerList(context, request, ReplyCode::CompilerList, "Compilers",
               ListBody(services.config.compilers), out);
}

void RequestHandlers::AnswerList(Context& context, const Message& request, ReplyCode code,
                                 const char* parameter, const std::string& body, Message& out) {
    if (services.clock.Now() == ContestClock::Phase::BeforeStart) {
        services.log.Write(&context.connection, request.command + " before the start: 409");
        out = Reply(ReplyCode::ContestNotStarted, "Not started");
        return;
    }
    services.log.Write(&context.connection, request.command + ": " + CodeText(code));
    out = ReplyWithBody(code, parameter, body);
}

void RequestHandlers::OnTask(Context& context, const Message& request, Message& out) {
    TeamConnection& connection = context.connection;
    const std::string length = GetHeader(request, header::kContentLength);
    if (!IsDecimal(length)) {
        // Read as a number it said something else than the sender meant: the bytes that
        // follow are out of step, so nothing more is read from this connection.
        services.log.Write(&connection, "TASK with an unreadable Content-Length: 404, closing");
        out = ReplyWithMessage(ReplyCode::UnknownError,
                               "Content-Length unreadable: \"" + Echo(length) +
                                   "\", expected a number of bytes from 0 to " +
                                   std::to_string(MessageParser::kMaxBodyLength));
        connection.closeAfterReply = true;
        return;
    }
    const ContestClock::Phase phase = services.clock.Now();
    if (phase == ContestClock::Phase::BeforeStart) {
        services.log.Write(&connection, "TASK before the start: 409");
        out = Reply(ReplyCode::ContestNotStarted, "Not started");
        return;
    }
    if (phase == ContestClock::Phase::Finished) {
        services.log.Write(&connection, "TASK after the end: 404");
        out = ReplyWithMessage(ReplyCode::UnknownError,
                               "Олимпиада закончилась, решения больше не принимаются");
        return;
    }
    std::string taskId = GetHeader(request, header::kTaskId);
    if (taskId.empty()) taskId = GetHeader(request, header::kTask);
    const std::string compilerId = GetHeader(request, header::kCompiler);
    const auto& tasks = services.config.tasks;
    const auto task = std::find_if(tasks.begin(), tasks.end(),
                                   [&](const TaskEntry& t) { return t.id == taskId; });
    if (task == tasks.end()) {
        services.log.Write(&connection, "TASK for unknown task \"" + Echo(taskId) + "\": 404");
        out = ReplyWithMessage(ReplyCode::UnknownError, "Неизвестная задача: " + Echo(taskId));
        return;
    }
    const auto& compilers = services.config.compilers;
    const auto compiler = std::find_if(compilers.begin(), compilers.end(),
                                       [&](const CompilerEntry& c) { return c.id == compilerId; });
    if (compiler == compilers.end()) {
        services.log.Write(&connection,
                           "TASK with unknown compiler \"" + Echo(compilerId) + "\": 404");
        out = ReplyWithMessage(ReplyCode::UnknownError,
                               "Неизвестный компилятор: " + Echo(compilerId));
        return;
    }
    std::string source;
    if (!DecodeSolutionBody(request.body, source)) {
        services.log.Write(&connection,
                           "TASK " + task->id + " with a body that is not Base64 and one NUL: 404");
        out = ReplyWithMessage(
            ReplyCode::UnknownError,
            "Тело решения должно быть текстом Base64, за которым следует один нулевой байт");
        return;
    }
    const std::string team = connection.Team();
    if (const std::string lost = services.database.Lost(); !lost.empty()) {
        services.log.Write(&connection, "TASK " + task->id + ": not stored, " + lost + ": 500");
        out = ReplyWithMessage(ReplyCode::ServerError,
                               "Сервер больше не может сохранять решения: его база данных "
                               "удалена или заменена. Сообщите жюри");
        return;
    }
    if (const std::int64_t solvedBy = services.delivery.SolvedBy(team, task->id)) {
        services.log.Write(&connection, "TASK " + task->id + " already solved: 210");
        out = Reply(ReplyCode::AlreadySolved, "Solved before");
        out.headers[header::kTaskId] = task->id;
        out.headers[header::kSubmissionId] = std::to_string(solvedBy);
        return;
    }
    if (task->Judged() && services.problems.FindLanguage(compiler->id) == nullptr) {
        services.log.Write(&connection, "TASK " + task->id + " with compiler " + compiler->id +
                                            ", which has no language to judge it: 404");
        out = ReplyWithMessage(ReplyCode::UnknownError,
                               "Компилятор " + compiler->id + " не может проверить задачу " +
                                   task->id + ": выберите другой компилятор");
        return;
    }
    ContestDatabase::Submission submission;
    submission.team = team;
    submission.task = task->id;
    submission.compiler = compiler->id;
    submission.receivedAt = ContestDatabase::Now();
    if (task->Judged()) {
        // Due once the judge has run it.
        submission.dueAt = ContestDatabase::kNever;
        submission.result = ContestDatabase::kNotJudged;
    } else {
        submission.dueAt = submission.receivedAt + services.config.judgeDelayMilliseconds;
        submission.result = task->result;
        submission.testNumber = task->testNumber;
        for (const MarkerRule& rule : services.config.markers) {
            if (source.find(rule.marker) != std::string::npos) {
                submission.result = rule.result;
                submission.testNumber = rule.testNumber;
                break;
            }
        }
    }
    std::string refusal, reason;
    const auto size = static_cast<std::int64_t>(source.size());
    if (!services.quota.Take(team, size, submission.receivedAt, refusal, reason)) {
        services.log.Write(&connection, "TASK " + task->id + " refused: " + reason + ": 404");
        out = ReplyWithMessage(ReplyCode::UnknownError, refusal);
        return;
    }
    std::string error;
    if (!services.database.Add(submission, source, error)) {
        services.quota.GiveBack(team, size, submission.receivedAt);
        services.log.Write(&connection,
                           "TASK " + task->id + ": cannot store the solution: " + error + ": 500");
        out = ReplyWithMessage(ReplyCode::ServerError, "не удалось сохранить решение");
        return;
    }
    services.log.Write(&connection, "TASK " + task->id + " compiler " + compiler->id + ", " +
                                        std::to_string(source.size()) +
                                        " bytes, stored as solution " +
                                        std::to_string(submission.id) + ": 101, " +
                                        (task->Judged() ? std::string("to be judged")
                                                        : "verdict " + ResultName(submission.result) +
                                                              " follows"));
    out = Reply(ReplyCode::SolutionQueued, "Queued");
    out.headers[header::kTaskId] = task->id;
    out.headers[header::kSubmissionId] = std::to_string(submission.id);
    services.delivery.Queue(submission, connection.Id());
    if (task->Judged()) services.workers.Wake();
}

void RequestHandlers::OnRating(Context& context, const Message&, Message& out) {
    services.log.Write(&context.connection, "RATING: 213");
    // The standings' own address, as the team reached the server: with listen =
    // 0.0.0.0 that is the one address the team is known to reach.
    const std::string rating = !services.config.rating.empty()
                                   ? services.config.rating
                                   : context.connection.LocalAddress() + ":" +
                                         std::to_string(standingsPort) + "/api/contests/" +
                                         services.config.contestId;
    out = ReplyWithBody(ReplyCode::Rating, "Rating", rating);
}

void RequestHandlers::OnRatingPart(Context& context, const Message& request, Message& out) {
    services.log.Write(&context.connection, "RATING-PART: 208");
    out = Reply(ReplyCode::RatingPart, "Rating part");
    out.headers[header::kFrom] = GetHeader(request, header::kFrom);
}

void RequestHandlers::OnRefused(Context& context, const Message& request, Message& out) {
    TeamConnection& connection = context.connection;
    ServerLog& log = services.log;
    const std::string& refusedLength = context.channel.RefusedBodyLength();
    const std::string maxLength = std::to_string(MessageParser::kMaxBodyLength);
    // The first three faults leave the request stream out of step (a body not read, a
    // line cut short, lines that never end as the parser expects): the answer is the
    // last word on this connection.
    if (!refusedLength.empty()) {
        const std::int64_t length = ReadLeadingInt64(refusedLength);
        if (length > MessageParser::kMaxBodyLength) {
            log.Write(&connection, "TASK with Content-Length " + std::to_string(length) +
                                       ", above the limit: 404, closing");
            out = ReplyWithMessage(
                ReplyCode::UnknownError,
                "Content-Length too large: " + std::to_string(length) + ", at most " + maxLength);
        } else {
            log.Write(&connection, "TASK with a negative Content-Length: 404, closing");
            out = ReplyWithMessage(ReplyCode::UnknownError,
                                   "Content-Length unreadable: \"" + Echo(refusedLength) +
                                       "\", expected a number of bytes from 0 to " + maxLength);
        }
        connection.closeAfterReply = true;
        return;
    }
    const std::string& line = request.command;
    if (!line.empty() && line.back() == '\r') {
        log.Write(&connection, "request line ending in CR LF: 404, closing");
        out = ReplyWithMessage(ReplyCode::UnknownError,
                               "The protocol's lines end with LF alone, not CR LF");
        connection.closeAfterReply = true;
        return;
    }
    if (line.size() > MessageParser::kMaxFirstLine) {
        log.Write(&connection, "request line of more than " +
                                   std::to_string(MessageParser::kMaxFirstLine) +
                                   " bytes: 404, closing");
        out = ReplyWithMessage(ReplyCode::UnknownError,
                               "Request line too long: at most " +
                                   std::to_string(MessageParser::kMaxFirstLine) + " bytes");
        connection.closeAfterReply = true;
        return;
    }
    const bool known = table.count(line) != 0;
    if (known && line == request::kTask && GetHeader(request, header::kContentLength) == "-1") {
        log.Write(&connection, "TASK without Content-Length: 403");
        out = Reply(ReplyCode::ContentLengthMissing, "No Content-Length");
        return;
    }
    const ProtocolVersion supported{kProtocolMinor, kProtocolMajor};
    if (known && ReplyDispatcher::SameProtocolName(request.protocol, kProtocolName) &&
        !(request.protocol_version == supported)) {
        log.Write(&connection, line + " in an unsupported version: 502");
        out = Reply(ReplyCode::VersionNotSupported, "Version not supported");
        return;
    }
    // The line may be anything, a code word typed on the wrong line included: the log
    // gets its length and, only when it is one of ours, its first word.
    std::string rest = line;
    const std::string firstWord = CutFirstWord(rest);
    log.Write(&connection, "malformed or unknown request (" + std::to_string(line.size()) +
                               " bytes" + (table.count(firstWord) != 0 ? ", " + firstWord : "") +
                               "): 404");
    out = ReplyWithMessage(ReplyCode::UnknownError, "Неверный запрос");
}

}  // namespace kelvara::server
