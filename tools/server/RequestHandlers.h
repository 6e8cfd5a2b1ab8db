#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "protocol/Message.h"
#include "protocol/ReplyCode.h"
#include "protocol/ReplyDispatcher.h"
#include "tools/server/ContestClock.h"
#include "tools/server/ContestConfig.h"
#include "tools/server/ContestDatabase.h"

namespace kelvara {
class ServerChannel;
}

namespace kelvara::server {

class VerdictDelivery;
class JudgeWorkers;
class ProblemSet;
class LoginThrottle;
class ServerLog;
class SubmissionQuota;
class TeamConnection;

// The server's answers: one table row per request, routed by the protocol's own
// dispatcher, and the default handler for everything the dispatcher refuses. A handler
// fills the reply that the channel sends back (or leaves it empty to send nothing now),
// and may ask its connection to close after that reply.
class RequestHandlers {
  public:
    // The most unread bytes a connection holds before it has logged in: a LOGIN is a
    // few hundred bytes, and strangers must not cost the server a solution's worth.
    static constexpr std::int64_t kStrangerMaxUnread = 64 * 1024;
    // Refused requests a connection that has not logged in gets before it is closed: a
    // client that is ours logs in first, a stranger would only be writing the log.
    static constexpr int kStrangerRefusals = 3;

    struct Services {
        const ContestConfig& config;
        ContestClock& clock;
        VerdictDelivery& delivery;
        ContestDatabase& database;
        LoginThrottle& throttle;
        SubmissionQuota& quota;
        ServerLog& log;
        const ProblemSet& problems;
        JudgeWorkers& workers;
    };

    // Everything in `services` is borrowed and must outlive the handlers.
    explicit RequestHandlers(const Services& services);
    RequestHandlers(const RequestHandlers&) = delete;
    RequestHandlers& operator=(const RequestHandlers&) = delete;

    const ReplyDispatcher& Dispatcher() const { return dispatcher; }
    // The standings' port, for a RATING answer the contest file does not give. Before
    // the first connection.
    void SetStandingsPort(int port) { standingsPort = port; }
    // What a team is told of the contest's phase: at its login, and when it changes.
    static Message PhaseReply(ContestClock::Phase phase);

  private:
    struct Context {
        RequestHandlers& handlers;
        TeamConnection& connection;
        ServerChannel& channel;
    };

  public:
    // While a Scope lives, the dispatches of the calling thread serve `connection`,
    // whose requests `channel` reads.
    class Scope {
      public:
        Scope(RequestHandlers& handlers, TeamConnection& connection, ServerChannel& channel);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

      private:
        Context context;
    };

    // Checks the LOGIN that `connection` holds pending and sends its answer.
    void CompletePendingLogin(TeamConnection& connection, ServerChannel& channel);
    // Answers a request that has not arrived whole within the contest's time limit, and
    // asks for the connection to close: what is left of it can no longer be trusted.
    void RequestTimedOut(TeamConnection& connection, ServerChannel& channel);

  private:
    enum class Access { Anyone, Team };
    using Member = void (RequestHandlers::*)(Context&, const Message&, Message&);
    template <Member handler, Access access>
    static void Route(const Message& request, Message& out);
    static void Refused(const Message& request, Message& out);

    void OnLogin(Context& context, const Message& request, Message& out);
    void OnLogout(Context& context, const Message& request, Message& out);
    void OnGetTasks(Context& context, const Message& request, Message& out);
    void OnGetCompilers(Context& context, const Message& request, Message& out);
    void OnTask(Context& context, const Message& request, Message& out);
    void OnRating(Context& context, const Message& request, Message& out);
    void OnRatingPart(Context& context, const Message& request, Message& out);
    void OnRefused(Context& context, const Message& request, Message& out);
    // The task or compiler list once the contest has started; `request.command` is a
    // table row's, so it may be logged.
    void AnswerList(Context& context, const Message& request, ReplyCode code, const char* parameter,
                    const std::string& body, Message& out);

    // Counts a refusal of a connection that has not logged in; the last one allowed
    // closes it.
    void CountStrangerRefusal(TeamConnection& connection);
    void CheckLogin(TeamConnection& connection, ServerChannel& channel,
                    const std::array<unsigned char, 32>& codeWordHash, Message& out);

    static thread_local Context* current;

    Services services;
    int standingsPort = 0;
    ReplyTable table;
    ReplyDispatcher dispatcher;
};

}  // namespace kelvara::server
