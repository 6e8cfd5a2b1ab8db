#include "tools/cli/CliSession.h"

#include <chrono>
#include <thread>

#include "client/ContestClient.h"
#include "protocol/ParserText.h"
#include "res/Cp1251.h"
#include "res/EventTexts.h"
#include "tools/common/TerminalText.h"

namespace kelvara::cli {
namespace {

using tools::Shortened;
using tools::TerminalText;

// The terminal shows one line per event: line breaks inside a text become "; ".
std::string OneLine(const std::string& cp1251Text) {
    std::string text = cp1251Text;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            line += "; ";
        } else {
            line += c;
        }
    }
    return TerminalText(line);
}

// A list entry: two server texts and our own tab between them.
std::string Entry(const std::string& first, const std::string& second) {
    return TerminalText(first) + "\t" + TerminalText(second);
}

// What is shown of an unexpected reply's first line; a garbage line can be megabytes.
constexpr std::size_t kMaxShownReply = 200;

// Whether `wanted` is the id of an entry of `list`; if not, `known` lists the ids
// (as UTF-8, separated by ", ") for the message.
template <typename List, typename Field>
bool IsListed(const List& list, Field id, const std::string& wanted, std::string& known) {
    known.clear();
    for (const auto& entry : list) {
        if (entry.*id == wanted) return true;
        known += (known.empty() ? "" : ", ") + TerminalText(entry.*id);
    }
    return false;
}

}  // namespace

CliSession::CliSession(Command command, std::ostream& out, std::ostream& err, ClientTimings timings)
    : command(command), timings(timings), out(out), err(err) {}

int CliSession::Run(const std::string& host, std::int32_t port, const std::string& codeWord,
                    const SubmitRequest& request, std::chrono::seconds limit,
                    MessageObserver* trace) {
    submit = request;
    ContestClient engine(this, timings);
    engine.SetObserver(trace);
    if (!engine.Connect(host.c_str(), port)) {
        std::string reason = engine.LastError();
        while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r'))
            reason.pop_back();
        err << "kelvara-cli: cannot connect to " << host << ":" << (port & 0xFFFF) << ": " << reason
            << '\n';
        return kExitRefused;
    }
    client = &engine;
    engine.StartReceiving();
    // This thread's own words wait until the receive thread, which writes to `err` too,
    // has stopped.
    std::string ownWords;
    if (!engine.Login(codeWord) && Finish(kExitRefused)) {
        ownWords = "kelvara-cli: the code word could not be sent\n";
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (limit == kNoLimit) {
            done.wait(lock, [&] { return finished; });
        } else if (!done.wait_for(lock, limit, [&] { return finished; })) {
            lock.unlock();
            if (Finish(kExitRefused)) {
                ownWords = "kelvara-cli: no answer from the server within " +
                           std::to_string(limit.count()) +
                           " s (--timeout SECONDS sets the limit)\n";
            }
        }
    }
    engine.StopReceiving();
    while (engine.IsReceiving()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    err << ownWords;
    engine.Disconnect();
    client = nullptr;
    out.flush();
    std::lock_guard<std::mutex> lock(mutex);
    return exitCode;
}

bool CliSession::Finished() {
    std::lock_guard<std::mutex> lock(mutex);
    return finished;
}

bool CliSession::Finish(int code) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (finished) return false;
        finished = true;
        exitCode = code;
    }
    client->StopReceiving();
    done.notify_all();
    return true;
}

void CliSession::Info(const std::string& cp1251Text) {
    if (command == Command::Watch) out << OneLine(cp1251Text) << std::endl;
}

void CliSession::Refusal(const std::string& cp1251Text) {
    if (command == Command::Watch) {
        out << OneLine(cp1251Text) << std::endl;
        return;
    }
    err << "kelvara-cli: " << OneLine(cp1251Text) << '\n';
    Finish(kExitRefused);
}

void CliSession::OnTableEvent(ClientEvent event, const EventDetails& details) {
    const std::string text = DescribeEvent(event, details).text;
    if (!EndsConnection(event)) {
        Refusal(text);
        return;
    }
    // Watching ends well when the contest does.
    Ending(text, event == ClientEvent::ContestFinished ? kExitOk : kExitRefused);
}

void CliSession::Ending(const std::string& cp1251Text, int watchExitCode) {
    if (Finished()) return;
    if (command == Command::Watch) {
        out << OneLine(cp1251Text) << std::endl;
        Finish(watchExitCode);
        return;
    }
    err << "kelvara-cli: " << OneLine(cp1251Text) << '\n';
    Finish(kExitRefused);
}

void CliSession::OnUnhandledReply(const Message& reply) {
    std::string shown =
        reply.protocol.empty() ? reply.command : reply.command + " " + reply.parameter;
    const char* why = "";
    if (reply.protocol.empty()) {
        why = " (not a reply of this protocol)";
    } else if (GetHeader(reply, "Content-Length") == "-1") {
        why = " (no usable Content-Length)";
    }
    err << "kelvara-cli: unexpected reply " << TerminalText(Shortened(shown, kMaxShownReply)) << why
        << std::endl;
}

void CliSession::OnWaitForStart() {
    if (command == Command::Watch) {
        Info(EventText(ClientEvent::WaitForStart));
    } else {
        err << "kelvara-cli: " << OneLine(EventText(ClientEvent::WaitForStart)) << '\n';
    }
}

void CliSession::OnSolutionQueued(const std::string& taskId) {
    if (command == Command::Submit) {
        out << OneLine(EventText(ClientEvent::SolutionQueued)) << std::endl;
    } else {
        Info(EventText(ClientEvent::SolutionQueued) + " (" + taskId + ")");
    }
}

void CliSession::OnAccepted() {
    Info("Logged in");
}

void CliSession::OnConnectionClosed() {
    Info(EventText(ClientEvent::ConnectionClosed));
}

void CliSession::OnVerdict(const std::string& taskId, const std::string& result, const std::string&,
                           const std::string& testNumber) {
    const std::string line =
        DescribeEvent(ClientEvent::TestResult,
                      {.taskId = taskId, .result = result, .testNumber = testNumber})
            .logLine;
    if (command == Command::Submit) {
        out << OneLine(line) << std::endl;
        Finish(ReadLeadingInt(result) == 0 ? kExitOk : kExitVerdictNotOk);
    } else {
        Info(line);
    }
}

void CliSession::OnRatingPart(const std::string& timeFrom) {
    Info("Rating part from " + timeFrom);
}

void CliSession::OnContestStarted() {
    Info(EventText(ClientEvent::ContestStarted));
    switch (command) {
        case Command::Watch:
        case Command::Submit:
            client->RequestCompilers();
            client->RequestTasks();
            break;
        case Command::Tasks:
            client->RequestTasks();
            break;
        case Command::Compilers:
            client->RequestCompilers();
            break;
    }
}

void CliSession::OnTaskList(const TaskList& list) {
    if (command == Command::Watch) {
        Info(EventText(ClientEvent::TaskListReceived));
        for (const auto& t : list) out << "  " << Entry(t.taskNumber, t.taskName) << '\n';
        out.flush();
    } else if (command == Command::Tasks) {
        for (const auto& t : list) out << Entry(t.taskNumber, t.taskName) << '\n';
        Finish(kExitOk);
    } else if (command == Command::Submit) {
        tasks = list;
        haveTasks = true;
        TrySubmit();
    }
}

void CliSession::OnCompilerList(const CompilerList& list) {
    if (command == Command::Watch) {
        Info(EventText(ClientEvent::CompilerListReceived));
        for (const auto& c : list) {
            out << "  " << Entry(c.compilerId, c.compilerName) << '\n';
        }
        out.flush();
    } else if (command == Command::Compilers) {
        for (const auto& c : list) out << Entry(c.compilerId, c.compilerName) << '\n';
        Finish(kExitOk);
    } else if (command == Command::Submit) {
        compilers = list;
        haveCompilers = true;
        TrySubmit();
    }
}

void CliSession::TrySubmit() {
    if (!haveTasks || !haveCompilers || sent) return;
    sent = true;
    std::string known;
    if (!IsListed(tasks, &TaskInfo::taskNumber, submit.task, known)) {
        err << "kelvara-cli: unknown task \"" << submit.task << "\" (the contest has: " << known
            << ")\n";
        Finish(kExitRefused);
        return;
    }
    if (!IsListed(compilers, &CompilerInfo::compilerId, submit.compiler, known)) {
        err << "kelvara-cli: unknown compiler \"" << submit.compiler
            << "\" (the contest has: " << known << ")\n";
        Finish(kExitRefused);
        return;
    }
    if (!client->SendSolution("", submit.task, submit.task, submit.compiler, submit.source)) {
        err << "kelvara-cli: the solution could not be sent\n";
        Finish(kExitRefused);
    }
}

void CliSession::OnRating(const std::string& host, const std::string& port, const std::string& db) {
    Info("Rating at " + host + ":" + port + "/" + db);
}

void CliSession::OnServerAddress(const std::string& serverName, const std::string& hostName) {
    Info("Server " + serverName + " at " + hostName);
}

void CliSession::OnReply407() {
    Info("Reply 407");
}

void CliSession::OnReply408() {
    Info("Reply 408");
}

}  // namespace kelvara::cli
