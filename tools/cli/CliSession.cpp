#include "tools/cli/CliSession.h"

#include <chrono>
#include <thread>
#include <utility>

#include "client/ContestClient.h"
#include "client/ReconnectDelay.h"
#include "protocol/Cp1251.h"
#include "tools/common/TerminalText.h"

namespace kelvara::cli {
namespace {

using tools::TerminalText;

// The terminal shows one line per event: line breaks inside a text become "; ".
std::string OneLine(const std::string& utf8Text) {
    std::string text = utf8Text;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            line += "; ";
        } else {
            line += c;
        }
    }
    return tools::TerminalUtf8(line);
}

// A list entry: two server texts and our own tab between them.
std::string Entry(const std::string& first, const std::string& second) {
    return TerminalText(first) + "\t" + TerminalText(second);
}

// The entry of `list` whose id is `wanted`; null when there is none, and then `known`
// lists the ids (as UTF-8, separated by ", ") for the message.
template <typename List, typename Field>
const typename List::value_type* FindListed(const List& list, Field id, const std::string& wanted,
                                            std::string& known) {
    known.clear();
    for (const auto& entry : list) {
        if (entry.*id == wanted) return &entry;
        known += (known.empty() ? "" : ", ") + TerminalText(entry.*id);
    }
    return nullptr;
}

}  // namespace

CliSession::CliSession(Command command, std::ostream& out, std::ostream& err, ClientTimings timings,
                       std::string historyFile)
    : command(command), out(out), err(err), session(*this, timings, std::move(historyFile)) {
    switch (command) {
        case Command::Tasks:
            session.SetWantedLists(ContestSession::Lists::Tasks);
            break;
        case Command::Compilers:
            session.SetWantedLists(ContestSession::Lists::Compilers);
            break;
        case Command::Watch:
        case Command::Submit:
            session.SetWantedLists(ContestSession::Lists::Both);
            break;
    }
}

int CliSession::Run(const std::string& host, std::int32_t port, const std::string& codeWord,
                    const SubmitRequest& request, std::chrono::seconds limit,
                    MessageObserver* trace) {
    submit = request;
    int attempt = 0;
    for (;;) {
        session.Client().SetObserver(trace);
        const bool connected = session.Connect(host, port);
        if (!connected && attempt == 0) {
            std::string reason = session.Client().LastError();
            while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r'))
                reason.pop_back();
            err << "kelvara-cli: cannot connect to " << host << ":" << (port & 0xFFFF) << ": "
                << reason << '\n';
            return kExitRefused;
        }
        const bool again = !connected || RunConnection(codeWord, limit);
        if (!again || command != Command::Watch || !reconnect) break;
        // Watching goes on over a connection lost: the same address and code word again.
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (loggedIn) attempt = 0;
            finished = false;
            loggedIn = false;
            mendable = false;
            exitCode = kExitOk;
        }
        ++attempt;
        const std::chrono::seconds delay = ReconnectDelay(attempt);
        out << "Reconnecting in " << delay.count() << " s (attempt " << attempt << ")" << std::endl;
        std::this_thread::sleep_for(delay);
        session.Reset();
    }
    out.flush();
    std::lock_guard<std::mutex> lock(mutex);
    return exitCode;
}

bool CliSession::RunConnection(const std::string& codeWord, std::chrono::seconds limit) {
    ContestClient& engine = session.Client();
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
    std::lock_guard<std::mutex> lock(mutex);
    return mendable;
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
    session.Client().StopReceiving();
    done.notify_all();
    return true;
}

bool CliSession::IsTheSolutionsVerdict(const EventDetails& details) const {
    if (!queued) return false;
    // A server that numbers nothing judges a team's solutions in order: the next verdict
    // of the task is this one's.
    if (queuedNumber.empty()) return details.taskId == queuedTask;
    return details.submissionId == queuedNumber;
}

void CliSession::Info(const std::string& text) {
    if (command == Command::Watch) out << OneLine(text) << std::endl;
}

void CliSession::Refusal(const std::string& text) {
    if (command == Command::Watch) {
        out << OneLine(text) << std::endl;
        return;
    }
    err << "kelvara-cli: " << OneLine(text) << '\n';
    Finish(kExitRefused);
}

void CliSession::Ending(ClientEvent event, const std::string& text, int watchExitCode) {
    if (Finished()) return;
    {
        std::lock_guard<std::mutex> lock(mutex);
        mendable = ReconnectsAfter(event);
    }
    if (command == Command::Watch) {
        out << OneLine(text) << std::endl;
        Finish(watchExitCode);
        return;
    }
    err << "kelvara-cli: " << OneLine(text) << '\n';
    Finish(kExitRefused);
}

bool CliSession::OnSessionEvent(ClientEvent event, const EventDetails& details) {
    const ShownEvent shown = DescribeEvent(event, details);
    if (IsPhaseReply(event)) {
        std::lock_guard<std::mutex> lock(mutex);
        loggedIn = true;
    }
    switch (event) {
        case ClientEvent::UnhandledReply:
            err << "kelvara-cli: " << OneLine(shown.text) << std::endl;
            return true;
        case ClientEvent::WaitForStart:
            if (command == Command::Watch) {
                Info(shown.text);
            } else {
                err << "kelvara-cli: " << OneLine(shown.text) << '\n';
            }
            return true;
        case ClientEvent::SolutionQueued:
            if (command == Command::Submit) {
                if (!queued) {
                    queued = true;
                    queuedTask = details.taskId;
                    queuedNumber = details.submissionId;
                }
                out << OneLine(shown.text) << std::endl;
            } else {
                Info(shown.text + " (" + Cp1251ToUtf8(details.taskId) + ")");
            }
            return true;
        case ClientEvent::TestResult:
            if (command == Command::Submit) {
                // The team's other verdicts (one kept from an earlier connection comes at
                // the login) go into the history only.
                if (!IsTheSolutionsVerdict(details)) return true;
                out << OneLine(shown.logLine) << std::endl;
                Finish(details.verdict.IsAccepted() ? kExitOk : kExitVerdictNotOk);
            } else {
                Info(shown.logLine);
            }
            return true;
        case ClientEvent::TaskListReceived:
        case ClientEvent::CompilerListReceived:
            Info(shown.text);
            OnList(event);
            return true;
        default:
            break;
    }
    if (PresentationOf(event) == Presentation::Silent || event == ClientEvent::ContestStarted ||
        event == ClientEvent::ConnectionClosed) {
        Info(shown.text);
    } else if (!EndsConnection(event)) {
        Refusal(shown.text);
    } else {
        // Watching ends well when the contest does.
        Ending(event, shown.text, event == ClientEvent::ContestFinished ? kExitOk : kExitRefused);
    }
    return true;
}

void CliSession::OnList(ClientEvent event) {
    const bool isTasks = event == ClientEvent::TaskListReceived;
    switch (command) {
        case Command::Watch:
            // The list that just came, under its line.
            if (isTasks) {
                for (const auto& t : session.Tasks())
                    out << "  " << Entry(t.taskNumber, t.taskName) << '\n';
            } else {
                for (const auto& c : session.Compilers())
                    out << "  " << Entry(c.compilerId, c.compilerName) << '\n';
            }
            out.flush();
            break;
        case Command::Tasks:
            if (!isTasks) break;
            for (const auto& t : session.Tasks()) out << Entry(t.taskNumber, t.taskName) << '\n';
            Finish(kExitOk);
            break;
        case Command::Compilers:
            if (isTasks) break;
            for (const auto& c : session.Compilers())
                out << Entry(c.compilerId, c.compilerName) << '\n';
            Finish(kExitOk);
            break;
        case Command::Submit:
            TrySubmit();
            break;
    }
}

void CliSession::TrySubmit() {
    if (!session.HaveTasks() || !session.HaveCompilers() || sent) return;
    sent = true;
    const TaskList tasks = session.Tasks();
    const CompilerList compilers = session.Compilers();
    std::string known;
    const TaskInfo* task = FindListed(tasks, &TaskInfo::taskNumber, submit.task, known);
    if (task == nullptr) {
        err << "kelvara-cli: unknown task \"" << submit.task << "\" (the contest has: " << known
            << ")\n";
        Finish(kExitRefused);
        return;
    }
    const CompilerInfo* compiler =
        FindListed(compilers, &CompilerInfo::compilerId, submit.compiler, known);
    if (compiler == nullptr) {
        err << "kelvara-cli: unknown compiler \"" << submit.compiler
            << "\" (the contest has: " << known << ")\n";
        Finish(kExitRefused);
        return;
    }
    if (!session.SendSolution(*task, *compiler, submit.source)) {
        err << "kelvara-cli: the solution could not be sent\n";
        Finish(kExitRefused);
    }
}

}  // namespace kelvara::cli
