#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>

#include "client/ContestClient.h"
#include "res/EventTableListener.h"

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

// One terminal command on the engine: logs in, waits for the contest to run, does its
// work and decides the exit code. Events arrive on the receive thread; Run waits on the
// calling thread. Server texts are printed as UTF-8 with their control characters made
// visible; a reply that no event presents is reported on `err`.
class CliSession : public EventTableListener {
  public:
    // No time limit: the command waits as long as the connection lasts.
    static constexpr std::chrono::seconds kNoLimit{0};

    // `timings` are the engine's; tests shorten them.
    CliSession(Command command, std::ostream& out, std::ostream& err,
               ClientTimings timings = ClientTimings());

    // Gives up with kExitRefused when the command has not ended `limit` after the
    // connection was made (kNoLimit: never). `trace` (borrowed, may be null) sees every
    // request and reply.
    int Run(const std::string& host, std::int32_t port, const std::string& codeWord,
            const SubmitRequest& submit = SubmitRequest(), std::chrono::seconds limit = kNoLimit,
            MessageObserver* trace = nullptr);

    // A refusal or an ending event, as the event table says.
    void OnTableEvent(ClientEvent event, const EventDetails& details) override;
    void OnUnhandledReply(const Message& reply) override;
    void OnWaitForStart() override;
    void OnSolutionQueued(const std::string& taskId) override;
    void OnAccepted() override;
    void OnConnectionClosed() override;
    void OnVerdict(const std::string& taskId, const std::string& result, const std::string& message,
                   const std::string& testNumber) override;
    void OnRatingPart(const std::string& timeFrom) override;
    void OnContestStarted() override;
    void OnTaskList(const TaskList& tasks) override;
    void OnCompilerList(const CompilerList& compilers) override;
    void OnRating(const std::string& host, const std::string& port, const std::string& db) override;
    void OnServerAddress(const std::string& serverName, const std::string& hostName) override;
    void OnReply407() override;
    void OnReply408() override;

  private:
    // An informational event: a line on standard output in watch mode only.
    void Info(const std::string& cp1251Text);
    // A refusal: ends every command but watch with kExitRefused.
    void Refusal(const std::string& cp1251Text);
    // An ending event: the connection is over for every command.
    void Ending(const std::string& cp1251Text, int watchExitCode);
    // Ends the command with `exitCode`; false when it had already ended.
    bool Finish(int exitCode);
    void TrySubmit();
    bool Finished();

    Command command;
    ClientTimings timings;
    std::ostream& out;
    std::ostream& err;
    ContestClient* client = nullptr;
    SubmitRequest submit;
    TaskList tasks;
    CompilerList compilers;
    bool haveTasks = false;
    bool haveCompilers = false;
    bool sent = false;

    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    int exitCode = kExitOk;
};

}  // namespace kelvara::cli
