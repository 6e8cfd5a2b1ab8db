#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "tools/server/StandingsCache.h"

struct MHD_Connection;
struct MHD_Daemon;

namespace kelvara::server {

class ServerLog;

// The standings over HTTP, read-only: GET /api/contests/ID/scoreboard (JSON) and GET /
// (an HTML page). Both carry an entity tag; a request whose If-None-Match names it is
// answered "304 Not Modified" with no body. Anything else is "404 Not Found".
//
// Served by libmicrohttpd on an event loop, so that a connection costs a socket and a
// few kilobytes, never a thread: idle, slow and hostile clients cannot keep a real
// request out. A request's head must arrive whole within kHeadSeconds of its first byte
// (or of the previous answer), and within kRequestMemory (headers beyond that are
// refused with 431 and their memory freed at once); an idle kept-alive connection is
// closed after kKeepAliveSeconds, and at once when the connections pass kCrowded. The
// loops run as SCHED_IDLE: a board being built takes the processor only when the
// contest's own threads leave it free (Linux still gives such a thread a small share).
class StandingsServer {
  public:
    static constexpr unsigned kKeepAliveSeconds = 2;
    static constexpr std::chrono::seconds kHeadSeconds{5};
    // A standings request is one short line and a few headers.
    static constexpr std::size_t kRequestMemory = 16 * 1024;
    static constexpr unsigned kMaxConnections = 1024;
    static constexpr unsigned kCrowded = kMaxConnections * 3 / 4;
    // Event loops: a board being built holds up only the connections of one.
    static constexpr unsigned kLoops = 2;


    // Everything is borrowed and must outlive the server.
    StandingsServer(StandingsCache& cache, const std::string& contestId, ServerLog& log);
    ~StandingsServer();
    StandingsServer(const StandingsServer&) = delete;
    StandingsServer& operator=(const StandingsServer&) = delete;

    // Binds `address`:`port` (0: the system chooses) and serves. False with a message
    // when the port cannot be had.
    bool Start(const std::string& address, int port, std::string& error);
    // Stops serving and waits for the serving threads. Called by the destructor too.
    void Stop();
    int Port() const { return port; }

    // Whether an If-None-Match header's value names `etag` (or is "*"); weak tags
    // ("W/...") match their strong form, as a GET may compare them.
    static bool TagMatches(const std::string& ifNoneMatch, const std::string& etag);

  private:
    struct Answer {
        unsigned status = 200;
        std::string body;
        std::string contentType;
        std::string etag;
    };
    // A connection as the watchdog sees it.
    struct Watched {
        int fd = -1;
        std::string peer;  // PeerOf(fd) when it came: the same socket still, if it matches
        bool awaitingHead = true;
        std::chrono::steady_clock::time_point since;  // of the head awaited
        bool cut = false;
    };

    Answer AnswerFor(const std::string& method, const std::string& url,
                     const std::string& ifNoneMatch);
    Answer Page(StandingsCache::Format format, const std::string& ifNoneMatch);
    // Closes what has waited too long for a head; runs on a thread of its own.
    void Watchdog();

    // libmicrohttpd's callbacks, with its own types (StandingsServer.cpp).
    struct Callbacks;
    friend struct Callbacks;

    StandingsCache& cache;
    const std::string contestId;
    ServerLog& log;
    MHD_Daemon* daemon = nullptr;
    int port = 0;
    std::mutex mutex;  // watched, stopping
    std::condition_variable wake;
    bool stopping = false;
    std::map<const void*, Watched> watched;  // by socket context
    std::thread watchdog;
};

}  // namespace kelvara::server
