#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "tools/server/StandingsCache.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}

namespace kelvara::server {

class ServerLog;

// The standings over HTTP, read-only: GET /api/contests/ID/scoreboard (JSON) and GET /
// (an HTML page). Both carry an entity tag; a request whose If-None-Match names it is
// answered "304 Not Modified" with no body. Anything else is "404 Not Found".
class StandingsServer {
  public:
    // An idle kept-alive connection holds one of the library's worker threads this long.
    static constexpr int kKeepAliveSeconds = 2;
    // A request must arrive within this; a standings request is one short line or so.
    static constexpr int kReadTimeoutSeconds = 5;
    // The largest request body taken: the standings need none.
    static constexpr std::size_t kMaxPayloadBytes = 1024;

    // Everything is borrowed and must outlive the server.
    StandingsServer(StandingsCache& cache, const std::string& contestId, ServerLog& log);
    ~StandingsServer();
    StandingsServer(const StandingsServer&) = delete;
    StandingsServer& operator=(const StandingsServer&) = delete;

    // Binds `address`:`port` (0: the system chooses) and serves on a thread of its own.
    // False with a message when the port cannot be had.
    bool Start(const std::string& address, int port, std::string& error);
    // Stops serving and waits for the serving thread. Called by the destructor too.
    void Stop();
    int Port() const { return port; }

    // Whether an If-None-Match header's value names `etag` (or is "*"); weak tags
    // ("W/...") match their strong form, as a GET may compare them.
    static bool TagMatches(const std::string& ifNoneMatch, const std::string& etag);

  private:
    // Answers `request` with the page in `format`, or 304, or 503 when the database fails.
    void Answer(StandingsCache::Format format, const httplib::Request& request,
                httplib::Response& response);

    StandingsCache& cache;
    const std::string contestId;
    ServerLog& log;
    std::unique_ptr<httplib::Server> http;
    std::atomic<bool> running{false};
    int port = 0;
    std::thread thread;
};

}  // namespace kelvara::server
