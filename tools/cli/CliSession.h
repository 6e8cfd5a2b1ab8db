#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>

#include "client/ContestClient.h"
#include "client/ContestSession.h"

namespace kelvara {
class MessageObserver;
}

namespace kelvara::cli {

enum class Command { Watch, Tasks, Compilers, Submit };

constexpr int kExitOk = 0;
constexpr int kExitVerdictNotOk = 1;
constexpr int kExitRefused = 2;  // refusals, lost connections and bad input

struct SubmitRequest {
    std::string task;
    std::string compiler;
    std::string source;  // the file's bytes, unchanged
};

// One terminal command on a contest session: logs in, waits for the contest to run,
// does its work and decides the exit code. Events arrive on the receive thread as rows
// of the event table; Run waits on the calling thread. Server texts are printed as UTF-8
// with their control characters made visible; a reply without a row is reported on
// `err`. The session records a solution sent, and its answers, in the history.
class CliSession : public SessionFrontEnd {
  public:
    // No time limit: the command waits as long as the connection lasts.
    static constexpr std::chrono::seconds kNoLimit{0};

    // `timings` are the engine's; tests shorten them. `historyFile` empty: the history
    // in the data folder.
    CliSession(Command command, std::ostream& out, std::ostream& err,
               ClientTimings timings = ClientTimings(), std::string historyFile = std::string());

    // Gives up with kExitRefused when the command has not ended `limit` after the
    // connection was made (kNoLimit: never). `trace` (borrowed, may be null) sees every
    // request and reply. Watch connects again, as the window does, when the connection
    // ends by itself (ReconnectsAfter), after ReconnectDelay(1), (2), ..., saying so on
    // `out`, until SetReconnect(false).
    int Run(const std::string& host, std::int32_t port, const std::string& codeWord,
            const SubmitRequest& submit = SubmitRequest(), std::chrono::seconds limit = kNoLimit,
            MessageObserver* trace = nullptr);

    void SetReconnect(bool on) { reconnect = on; }

    bool OnSessionEvent(ClientEvent event, const EventDetails& details) override;

  private:
    // Logs in on the connection made and waits for the command's end; true when the end
    // was one that connecting again may mend.
    bool RunConnection(const std::string& codeWord, std::chrono::seconds limit);
    // An informational event: a line on standard output in watch mode only.
    void Info(const std::string& text);
    // A refusal: ends every command but watch with kExitRefused.
    void Refusal(const std::string& text);
    // An ending event: the connection is over for every command.
    void Ending(ClientEvent event, const std::string& text, int watchExitCode);
    // Ends the command with `exitCode`; false when it had already ended.
    bool Finish(int exitCode);
    // A list came: shown, or the command's work done with it.
    void OnList(ClientEvent event);
    void TrySubmit();
    bool Finished();
    // Whether a verdict answers the solution that submit sent.
    bool IsTheSolutionsVerdict(const EventDetails& details) const;

    Command command;
    std::ostream& out;
    std::ostream& err;
    SubmitRequest submit;
    bool sent = false;
    // The receive thread's: submit's solution once the server has queued it.
    bool queued = false;
    std::string queuedTask;
    std::string queuedNumber;

    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    int exitCode = kExitOk;
    bool reconnect = true;
    bool mendable = false;  // the connection's end was one ReconnectsAfter names
    bool loggedIn = false;  // the server answered the login with the contest's phase
    // Last: it goes first, so that no event reaches the members above once they are gone.
    ContestSession session;
};

}  // namespace kelvara::cli
